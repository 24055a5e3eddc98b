#pragma once

// The fonts of the toolkit's windows, at each window's dpi; for toolkit sources only.

#include "toolkit/Graphics.h"

#include <windows.h>

namespace win32 {

// One font object for each name and height at dpi, kept for the program's run. Above 120 dpi
// MS Sans Serif, a bitmap face whose largest cell is 20 pixels, is drawn with its outline
// twin, so that its text grows with the window.
HFONT FontFor(const TFont& font, int dpi);
// Gives the window the font at its dpi.
void ApplyFont(HWND window, const TFont& font);
// Selects the window's font into dc, the system's GUI font while it has none of its own;
// returns the object it replaced.
HGDIOBJ SelectWindowFont(HDC dc, HWND window);

} // namespace win32
