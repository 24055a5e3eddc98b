#pragma once

// A window's caption, read back and drawn; for toolkit sources only.

#include <string>
#include <windows.h>

namespace win32 {

// The window's text, as bytes in the ANSI code page.
std::string WindowText(HWND window);

// Draws the window's caption into area in its font and text colour, over what is already
// painted, placed by the DrawText format given.
void DrawCaption(HDC dc, HWND window, RECT area, UINT format);

} // namespace win32
