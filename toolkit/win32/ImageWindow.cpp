#include "toolkit/win32/ImageWindow.h"

#include "toolkit/win32/Win32Support.h"

#include <windows.h>

namespace {

// The window's state lives in the class's own extra bytes, which leaves the user data of
// the window to whoever else keeps something there.
constexpr int StateSlot = 0;
constexpr char ClassName[] = "WandelwerkImage";

Picture* PictureOf(HWND window) {
    return reinterpret_cast<Picture*>(GetWindowLongPtrA(window, StateSlot));
}

// The window's shape is its picture's rectangle, so the part past the picture's edge shows
// the parent, as an image that paints nothing there does.
void ShapeToPicture(HWND window, const Picture& picture) {
    SetWindowRgn(window, CreateRectRgn(0, 0, picture.width, picture.height), TRUE);
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(window, StateSlot, reinterpret_cast<LONG_PTR>(new Picture()));
    }
    Picture* picture = PictureOf(window);
    if (picture == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, StateSlot, 0);
        delete picture;
        return 0;
    case WM_CREATE:
        ShapeToPicture(window, *picture);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintPicture(dc, 0, 0, *picture);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintPicture(reinterpret_cast<HDC>(wParam), 0, 0, *picture);
        return 0;
    case WM_NCHITTEST:
        // Clicks go to what lies below, as on a picture the window draws itself.
        return HTTRANSPARENT;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

HWND CreateImageWindow(HWND parent) {
    win32::RegisterWindowClass(ClassName, &ImageProc, 0, sizeof(LONG_PTR));
    return CreateWindowExA(0, ClassName, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

const Picture& ImagePictureOf(HWND window) {
    return *PictureOf(window);
}

void SetImagePicture(HWND window, Picture picture) {
    *PictureOf(window) = std::move(picture);
    ShapeToPicture(window, *PictureOf(window));
    InvalidateRect(window, nullptr, FALSE);
}
