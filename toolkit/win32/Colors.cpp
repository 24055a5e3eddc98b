/*
 * Turns toolkit colours into GDI ones and keeps one background brush per window in its
 * WindowState. BackgroundBrush makes the brush on first use, SetBackground drops it when the
 * colour is set, and FieldColors hands it to edit fields.
 */
#include "toolkit/win32/Colors.h"

#include "toolkit/win32/WindowState.h"

#include <cstdint>

namespace win32 {

COLORREF ToColorRef(TColor color) {
    const auto value = static_cast<std::uint32_t>(color);
    // 0xFF8000 gives red 255, green 128, blue 0; COLORREF holds red in its lowest byte.
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

HBRUSH BackgroundBrush(HWND window) {
    WindowState& state = StateOf(window);
    if (state.brush == nullptr) {
        state.brush = ::CreateSolidBrush(ToColorRef(state.background));
    }
    return state.brush;
}

void SetBackground(HWND window, TColor color) {
    WindowState& state = StateOf(window);
    state.background = color;
    if (state.brush != nullptr) {
        ::DeleteObject(state.brush);
        state.brush = nullptr;
    }
    ::InvalidateRect(window, nullptr, TRUE);
}

bool FieldColors(HWND window, UINT message, WPARAM wParam, LRESULT& result) {
    // A disabled or read-only edit field asks with WM_CTLCOLORSTATIC.
    if (message != WM_CTLCOLOREDIT && message != WM_CTLCOLORSTATIC) {
        return false;
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    ::SetTextColor(dc, ToColorRef(StateOf(window).text));
    ::SetBkColor(dc, ToColorRef(StateOf(window).background));
    result = reinterpret_cast<LRESULT>(BackgroundBrush(window));
    return true;
}

} // namespace win32
