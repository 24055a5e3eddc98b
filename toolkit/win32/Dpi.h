#pragma once

// The window's scale: the toolkit's places, sizes and font heights are pixels of a screen of
// 96 dots per inch; each window is laid out at the dots per inch of its monitor.

#include <windows.h>

namespace win32 {

inline constexpr int BaseDpi = 96;

// The dots per inch a window is laid out at: its monitor's while the program is aware of
// each monitor's scale, the system's on a Windows that only knows one.
int DpiOf(HWND window);

// A 96-dpi coordinate or length at dpi, rounded to the nearest pixel.
int ToDevice(int logical, int dpi);
// A device coordinate back in 96-dpi pixels.
int ToLogical(int device, int dpi);
// A 96-dpi rectangle at dpi: each edge scaled for itself, so that controls that touch at 96
// dpi touch at every scale.
RECT DeviceRect(int left, int top, int width, int height, int dpi);

// Pictures come from their twice-resolution versions from 150 % on.
inline bool UsesSharpPictures(int dpi) {
    return dpi * 2 >= BaseDpi * 3;
}

// AdjustWindowRectExForDpi where Windows has it, AdjustWindowRectEx otherwise.
void AdjustFrameForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi);

} // namespace win32
