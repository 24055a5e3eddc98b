#pragma once

// The colours a window of the toolkit paints with; for toolkit sources only.

#include "toolkit/Graphics.h"

#include <windows.h>

namespace win32 {

COLORREF ToColorRef(TColor color);

// The brush of the window's background colour, made again when the colour changed.
HBRUSH BackgroundBrush(HWND window);
void SetBackground(HWND window, TColor color);

// For an edit field's reflected colour messages: its text in the font's colour on its
// background colour. False for any other message.
bool FieldColors(HWND window, UINT message, WPARAM wParam, LRESULT& result);

} // namespace win32
