/*
 * Turns the zero-separated answer of a file dialog into a list of paths. The answer is first cut
 * into parts up to the empty part that closes it. A single part is passed on as it is; with more,
 * the first serves as the folder for the rest.
 */
#include "toolkit/win32/DialogNames.h"

namespace {

// A backslash that is the second byte of a two-byte character (0x5C follows many lead
// bytes in code page 932) does not end the folder.
bool EndsInBackslash(std::string_view folder, const LeadBytePredicate& isLeadByte) {
    bool last = false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const auto byte = static_cast<unsigned char>(folder[i]);
        // In code page 932 the pair 0x83 0x5C is stepped over as one, so a folder ending in it
        // still gets its separator. A lead byte with nothing after it is judged as a single byte.
        if (isLeadByte && isLeadByte(byte) && i + 1 < folder.size()) {
            last = false;
            ++i;
            continue;
        }
        last = byte == '\\';
    }
    return last;
}

// The drive form needs a character after the backslash: "C:\a" passes, "C:\" does not.
bool IsFullPath(std::string_view name) {
    if (!name.empty() && name[0] == '\\') {
        return true;
    }
    return name.size() >= 4 && name[1] == ':' && name[2] == '\\';
}

} // namespace

std::vector<std::string> JoinDialogNames(std::string_view buffer,
                                         const LeadBytePredicate& isLeadByte) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = buffer.find('\0', start);
        if (end == std::string_view::npos) {
            return {};
        }
        // A buffer that starts with a zero stops here with no parts and so gives an empty list.
        if (end == start) {
            break;
        }
        parts.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() <= 1) {
        return {parts.begin(), parts.end()};
    }

    const std::string_view folder = parts.front();
    const bool hasSeparator = EndsInBackslash(folder, isLeadByte);
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (IsFullPath(parts[i])) {
            paths.emplace_back(parts[i]);
            continue;
        }
        std::string path(folder);
        if (!hasSeparator) {
            path += '\\';
        }
        path += parts[i];
        paths.push_back(std::move(path));
    }
    return paths;
}
