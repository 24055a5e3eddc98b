// Tells a test script what a shown window of the Windows program holds, read from another
// process as a screen reader reads it. For the shown top-level window whose caption begins
// with the text given: "active" when it is the window that takes the keys, else "inactive";
// "focus CLASS:TEXT" for the control that holds the keyboard focus in it, "focus-place LEFT
// TOP RIGHT BOTTOM" for its place in the window's client area and "focus-selection START END
// LENGTH" for the selection in its text, in characters (only "focus", "focus-place" and
// "focus-selection" while none holds the focus); then "CLASS:TEXT" for each of its shown
// controls. Texts are UTF-8. Exit status 1 when no such window is shown.
// Usage: windows_window_texts.exe CAPTION-START

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

std::string Utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          size, nullptr, nullptr);
    return bytes;
}

// A control's text: asked for with WM_GETTEXT, which reaches a window of another process,
// where GetWindowText gives only captions.
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0],
                          reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

std::string Described(HWND control) {
    char className[64] = {};
    ::GetClassNameA(control, className, sizeof className);
    return std::string(className) + ":" + Utf8(TextOf(control));
}

struct Search {
    std::wstring captionStart;
    HWND found = nullptr;
};

BOOL CALLBACK NoteIfMatching(HWND window, LPARAM searchAddress) {
    auto& search = *reinterpret_cast<Search*>(searchAddress);
    wchar_t caption[512] = {};
    ::GetWindowTextW(window, caption, sizeof caption / sizeof caption[0]);
    if (::IsWindowVisible(window) && std::wstring(caption).starts_with(search.captionStart)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK PrintIfShown(HWND control, LPARAM) {
    if (::IsWindowVisible(control)) {
        std::printf("%s\n", Described(control).c_str());
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: windows_window_texts CAPTION-START\n");
        return 2;
    }
    // Line ends as the scripts read them, without a carriage return.
    _setmode(_fileno(stdout), _O_BINARY);
    Search search;
    const std::string start = argv[1];
    search.captionStart.resize(start.size());
    search.captionStart.resize(static_cast<std::size_t>(
        ::MultiByteToWideChar(CP_ACP, 0, start.data(), static_cast<int>(start.size()),
                              search.captionStart.data(), static_cast<int>(start.size()))));
    ::EnumWindows(&NoteIfMatching, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        return 1;
    }
    std::printf("%s\n", ::GetForegroundWindow() == search.found ? "active" : "inactive");
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(search.found, nullptr), &thread);
    const HWND focus = thread.hwndFocus;
    if (focus != nullptr && (focus == search.found || ::IsChild(search.found, focus))) {
        RECT place{};
        ::GetWindowRect(focus, &place);
        ::MapWindowPoints(HWND_DESKTOP, search.found, reinterpret_cast<POINT*>(&place), 2);
        std::printf("focus %s\nfocus-place %ld %ld %ld %ld\n", Described(focus).c_str(), place.left,
                    place.top, place.right, place.bottom);
        // Both ends come back in the result, which crosses to another process as it is.
        DWORD_PTR selection = 0;
        ::SendMessageTimeoutW(focus, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selection);
        std::printf("focus-selection %u %u %u\n", LOWORD(selection), HIWORD(selection),
                    static_cast<unsigned>(TextOf(focus).size()));
    } else {
        std::printf("focus\nfocus-place\nfocus-selection\n");
    }
    ::EnumChildWindows(search.found, &PrintIfShown, 0);
    return 0;
}
