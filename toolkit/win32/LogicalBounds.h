#pragma once

// A window's place as the program sets it, in 96-dpi pixels, kept and laid out at the
// window's dpi; for toolkit sources only.

#include <windows.h>

namespace win32 {

// Moves the window to its place in 96-dpi pixels, scaled to its dpi.
void SetLogicalBounds(HWND window, int left, int top, int width, int height);
void SetLogicalSize(HWND window, int width, int height);
// Lays a control out anew at its window's dpi: its font, its own content, its place.
void RescaleWindow(HWND window);

} // namespace win32
