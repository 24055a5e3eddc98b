/*
 * Converts between 96-dpi pixels and the device pixels of a window, and sizes window frames to
 * match. Calls that an older Windows lacks are looked up once, on first use, and replaced by the
 * system-wide ones when the lookup gives null.
 */
#include "toolkit/win32/Dpi.h"

namespace win32 {

namespace {

// Windows 10 from version 1607 on; looked up, so that the program also starts on older ones.
template <class Function> Function User32Function(const char* name) {
    HMODULE user32 = ::GetModuleHandleA("user32.dll");
    return user32 != nullptr ? reinterpret_cast<Function>(
                                   reinterpret_cast<void (*)()>(::GetProcAddress(user32, name)))
                             : nullptr;
}

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

int SystemDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // Never zero, because ToLogical divides by this value.
    return dpi > 0 ? dpi : BaseDpi;
}

} // namespace

int DpiOf(HWND window) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowCall>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    return SystemDpi();
}

int ToDevice(int logical, int dpi) {
    return ::MulDiv(logical, dpi, BaseDpi);
}

int ToLogical(int device, int dpi) {
    return ::MulDiv(device, BaseDpi, dpi);
}

// At 120 dpi a control at 5 of width 5 runs from 6 to 13, and its neighbour at 10 starts at 13.
// Scaling the width alone would give 6 and leave a gap of one pixel.
RECT DeviceRect(int left, int top, int width, int height, int dpi) {
    return RECT{ToDevice(left, dpi), ToDevice(top, dpi), ToDevice(left + width, dpi),
                ToDevice(top + height, dpi)};
}

// Grows rect from the client area to the outer frame, so left and top can turn negative; the size
// is the difference of the edges.
void AdjustFrameForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
    static const auto adjustForDpi =
        User32Function<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi");
    if (adjustForDpi != nullptr) {
        adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi));
        return;
    }
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

} // namespace win32
