#include "toolkit/win32/OpenDialogCall.h"

#include "toolkit/win32/DialogNames.h"

// The other Windows headers need the types of windows.h.
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <algorithm>

unsigned long OpenFileFlags(const TOpenOptions& options) {
    const auto has = [&options](TOpenOption option) { return options.count(option) != 0; };
    // The Linux dialog never changes the working folder either.
    DWORD flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (has(ofAllowMultiSelect)) {
        flags |= OFN_ALLOWMULTISELECT;
    }
    if (has(ofFileMustExist)) {
        flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    }
    if (has(ofHideReadOnly)) {
        flags |= OFN_HIDEREADONLY;
    }
    if (has(ofReadOnly)) {
        flags |= OFN_READONLY;
    }
    if (has(ofEnableSizing)) {
        flags |= OFN_ENABLESIZING;
    }
    if (has(ofOverwritePrompt)) {
        flags |= OFN_OVERWRITEPROMPT;
    }
    return flags;
}

std::string WindowsFilter(const std::string& filter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = filter.find('|', start);
        pieces.push_back(filter.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // A description without its pattern is left out, as the Linux dialog leaves it out.
    std::string pairs;
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        pairs += pieces[i] + '\0';
        pairs += pieces[i + 1] + '\0';
    }
    if (!pairs.empty()) {
        pairs += '\0';
    }
    return pairs;
}

namespace {

bool IsLeadByte(unsigned char byte) {
    return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE;
}

} // namespace

std::optional<std::vector<std::string>> ShowOpenFileDialog(const OpenFileRequest& request) {
    // One character more than the dialog may fill, so the answer always ends inside it.
    std::string names(DialogBufferChars + 1, '\0');
    if (request.fileName.size() < DialogBufferChars) {
        names.replace(0, request.fileName.size(), request.fileName);
    }
    // With its backslash, so that a drive's root folder stays "C:\" and is not "C:", the
    // drive's current folder.
    std::string folder;
    const std::size_t slash = request.fileName.find_last_of('\\');
    if (slash != std::string::npos) {
        folder = request.fileName.substr(0, slash + 1);
    }
    const std::string& title = request.title;
    const std::string filter = WindowsFilter(request.filter);

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = request.owner;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    // An index past the pairs preselects the first, as on Linux.
    const auto pairs = static_cast<int>(std::count(filter.begin(), filter.end(), '\0') / 2);
    const int index =
        request.filterIndex >= 1 && request.filterIndex <= pairs ? request.filterIndex : 1;
    dialog.nFilterIndex = static_cast<DWORD>(index);
    dialog.lpstrFile = names.data();
    dialog.nMaxFile = static_cast<DWORD>(DialogBufferChars);
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = OpenFileFlags(request.options);
    if (!GetOpenFileNameA(&dialog)) {
        return std::nullopt;
    }
    // Wine reports success for a choice that does not fit and cuts it at the buffer's end; a
    // cut answer has no closing double zero and gives no files, as Windows's failure does.
    std::vector<std::string> files =
        JoinDialogNames(std::string_view(names.data(), DialogBufferChars), &IsLeadByte);
    if (files.empty()) {
        return std::nullopt;
    }
    return files;
}
