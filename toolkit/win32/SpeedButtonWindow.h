#pragma once

#include "toolkit/win32/SpeedButtonLook.h"

struct HWND__;

// A child window of parent that paints a picture button and answers the mouse: pressed on
// it, it shows the down cell while the pointer is over it; released over it, it calls
// onClick; released elsewhere, nothing. It never takes the keyboard focus. Hidden until shown.
HWND__* CreateSpeedButtonWindow(HWND__* parent);
// The state of a window made by CreateSpeedButtonWindow; it lives as long as the window.
SpeedButtonState& SpeedButtonStateOf(HWND__* window);
// Makes the button paint its state anew.
void RefreshSpeedButton(HWND__* window);
