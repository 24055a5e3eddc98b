#include "toolkit/win32/OpenDialogCall.h"

#include "toolkit/win32/DialogNames.h"

// The other Windows headers need the types of windows.h.
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <stdexcept>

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

std::wstring Widened(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The name in the ANSI code page, "?" for each character that has no spelling there.
std::string Narrowed(std::wstring_view name, bool& unwritable) {
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(),
                                           static_cast<int>(name.size()), nullptr, 0, "?", nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()),
                        narrow.data(), length, "?", &usedDefault);
    // A character that only comes back as another ("\u0141" as "L") has no spelling either.
    unwritable = usedDefault != FALSE || Widened(narrow) != name;
    return narrow;
}

[[noreturn]] void RefuseName(std::wstring_view path, const std::string& shown) {
    std::string characters;
    for (const wchar_t c : path) {
        bool unwritable = false;
        Narrowed(std::wstring_view(&c, 1), unwritable);
        if (unwritable) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            characters += (characters.empty() ? "" : ", ") + std::string(code);
        }
    }
    throw std::runtime_error("Der Name »" + shown + "« hat Zeichen, die Windows hier (Codepage " +
                             std::to_string(GetACP()) + ") nicht schreiben kann: " + characters +
                             ". Wandelwerk lässt die Datei unberührt; bitte benennen Sie "
                             "sie um");
}

} // namespace

std::vector<std::string> AnsiDialogAnswer(std::wstring_view buffer) {
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = buffer.find(L'\0', start);
        if (end == std::wstring_view::npos) {
            return {};
        }
        if (end == start) {
            break;
        }
        parts.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    std::string answer;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool unwritable = false;
        answer += Narrowed(parts[i], unwritable);
        answer += '\0';
        if (unwritable) {
            std::wstring path(parts.front());
            if (i > 0) {
                path += L'\\';
                path += parts[i];
            }
            bool ignored = false;
            RefuseName(path, Narrowed(path, ignored));
        }
    }
    answer += '\0';
    return JoinDialogNames(answer, &IsLeadByte);
}

namespace {

// The buffer the wide dialog writes its answer into: one character more than the dialog may
// fill, so the answer always ends inside it. Wine's wide dialog copies the whole answer
// without looking at the size it was given (its ANSI one cuts it); as much room again lies
// behind, and behind that a page nothing may touch, so that such an answer overwrites
// nothing else: it fills the room, or stops the program at the page.
class AnswerBuffer {
public:
    static constexpr std::size_t Chars = DialogBufferChars + 1;
    AnswerBuffer() {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        const std::size_t room = (2 * Chars * sizeof(wchar_t) + page - 1) / page * page;
        memory_ = VirtualAlloc(nullptr, room + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old = 0;
        if (memory_ != nullptr) {
            VirtualProtect(static_cast<char*>(memory_) + room, page, PAGE_NOACCESS, &old);
        }
    }
    ~AnswerBuffer() {
        if (memory_ != nullptr) {
            VirtualFree(memory_, 0, MEM_RELEASE);
        }
    }
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;
    // Zeros from the start, as the memory comes.
    wchar_t* Data() const { return static_cast<wchar_t*>(memory_); }

private:
    void* memory_ = nullptr;
};

} // namespace

std::optional<std::vector<std::string>> ShowOpenFileDialog(const OpenFileRequest& request) {
    AnswerBuffer names;
    if (names.Data() == nullptr) {
        return std::nullopt;
    }
    const std::wstring fileName = Widened(request.fileName);
    if (fileName.size() < DialogBufferChars) {
        std::copy(fileName.begin(), fileName.end(), names.Data());
    }
    // With its backslash, so that a drive's root folder stays "C:\" and is not "C:", the
    // drive's current folder.
    std::wstring folder;
    const std::size_t slash = fileName.find_last_of(L'\\');
    if (slash != std::wstring::npos) {
        folder = fileName.substr(0, slash + 1);
    }
    const std::wstring title = Widened(request.title);
    const std::string ansiFilter = WindowsFilter(request.filter);
    const std::wstring filter = Widened(ansiFilter);

    // The wide dialog, so that a name the ANSI code page cannot spell is seen as such: the
    // ANSI one would hand it back with "?" or a look-alike in its place, which names no file
    // or another one.
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = request.owner;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    // An index past the pairs preselects the first, as on Linux.
    const auto pairs = static_cast<int>(std::count(ansiFilter.begin(), ansiFilter.end(), '\0') / 2);
    const int index =
        request.filterIndex >= 1 && request.filterIndex <= pairs ? request.filterIndex : 1;
    dialog.nFilterIndex = static_cast<DWORD>(index);
    dialog.lpstrFile = names.Data();
    dialog.nMaxFile = static_cast<DWORD>(DialogBufferChars);
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = OpenFileFlags(request.options);
    if (!GetOpenFileNameW(&dialog)) {
        return std::nullopt;
    }
    // Wine reports success for a choice that does not fit and cuts it at the buffer's end; a
    // cut answer has no closing double zero and gives no files, as Windows's failure does.
    std::vector<std::string> files =
        AnsiDialogAnswer(std::wstring_view(names.Data(), DialogBufferChars));
    if (files.empty()) {
        return std::nullopt;
    }
    return files;
}
