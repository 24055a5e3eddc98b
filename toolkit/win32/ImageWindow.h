#pragma once

#include "toolkit/win32/Pictures.h"

struct HWND__;

// A child window of parent that shows a picture at natural size from its top-left corner,
// scaled with the window's dpi.
// Where the picture does not reach, the window is not there at all: the parent shows
// through. Hidden until shown.
HWND__* CreateImageWindow(HWND__* parent);
// The picture of a window made by CreateImageWindow; it lives as long as the window, and
// is an empty one once the window is gone.
const Picture& ImagePictureOf(HWND__* window);
// These do nothing to a window that is gone (destroyed with its parent, or never made), as
// a rescale or a resize may still name one.
void SetImagePicture(HWND__* window, Picture picture);
// On: the window takes its picture's size.
void SetImageAutoSize(HWND__* window, bool autoSize);
// Sizes the window to its picture when it is auto-sized, shapes it to the picture at the
// window's dpi anew and paints it.
void FitImageWindow(HWND__* window);
