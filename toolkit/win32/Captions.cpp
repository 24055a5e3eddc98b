/*
 * Reads a window's caption into a string and draws it with that window's own font and colour.
 */
#include "toolkit/win32/Captions.h"

#include "toolkit/win32/Colors.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/WindowState.h"

namespace win32 {

std::string WindowText(HWND window) {
    // One byte more than the reported length, for the terminating zero GetWindowTextA writes; the
    // resize below drops it, and a failed read gives an empty string.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    const int length = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

void DrawCaption(HDC dc, HWND window, RECT area, UINT format) {
    HGDIOBJ oldFont = SelectWindowFont(dc, window);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ToColorRef(StateOf(window).text));
    const std::string caption = WindowText(window);
    ::DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &area, format);
    ::SelectObject(dc, oldFont);
}

} // namespace win32
