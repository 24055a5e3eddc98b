#pragma once

#include "toolkit/win32/Pictures.h"

struct HWND__;

// A child window of parent that shows a picture at natural size from its top-left corner,
// scaled with the window's dpi.
// Where the picture does not reach, the window is not there at all: the parent shows
// through. Hidden until shown.
HWND__* CreateImageWindow(HWND__* parent);
// The picture of a window made by CreateImageWindow; it lives as long as the window.
const Picture& ImagePictureOf(HWND__* window);
void SetImagePicture(HWND__* window, Picture picture);
// Shapes the window to its picture at the window's dpi anew and paints it.
void FitImageShape(HWND__* window);
