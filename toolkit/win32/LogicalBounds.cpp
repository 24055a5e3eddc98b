#include "toolkit/win32/LogicalBounds.h"

#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/WindowState.h"

namespace win32 {

namespace {

void PlaceAtDpi(HWND window, const WindowState& state) {
    const RECT place = DeviceRect(state.left, state.top, state.width, state.height, DpiOf(window));
    ::SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void SetLogicalBounds(HWND window, int left, int top, int width, int height) {
    WindowState& state = StateOf(window);
    state.left = left;
    state.top = top;
    state.width = width;
    state.height = height;
    PlaceAtDpi(window, state);
}

void SetLogicalSize(HWND window, int width, int height) {
    const WindowState& state = StateOf(window);
    SetLogicalBounds(window, state.left, state.top, width, height);
}

void RescaleWindow(HWND window) {
    WindowState* state = FindState(window);
    if (state == nullptr) {
        return;
    }
    if (state->logicalFont) {
        const TFont font = *state->logicalFont;
        ApplyFont(window, font);
    }
    if (state->rescale) {
        state->rescale();
    }
    PlaceAtDpi(window, *state);
    ::InvalidateRect(window, nullptr, TRUE);
}

} // namespace win32
