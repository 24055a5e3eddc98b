/*
 * Shows a picture in a child window that lets the mouse through. Each window has an ImageState,
 * reached by StateOf; SetImagePicture and SetImageAutoSize change it, and FitImageWindow brings
 * the window's size, region and painting in line with it. The picture is stored unscaled and
 * fitted to the window's dpi at each painting.
 */
#include "toolkit/win32/ImageWindow.h"

#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/LogicalBounds.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <windows.h>

namespace {

struct ImageState {
    Picture picture;
    bool autoSize = false;
};

// Null for a window without an ImageState, which callers have to allow for. win32::StateOf gives a
// different record, the one the toolkit's controls share.
ImageState* StateOf(HWND window) {
    return win32::OwnStateOf<ImageState>(window);
}

// The window's shape is its picture's rectangle at the window's dpi, so the part past the
// picture's edge shows the parent, as an image that paints nothing there does.
void ShapeToPicture(HWND window, const Picture& picture) {
    const int dpi = win32::DpiOf(window);
    // The system owns the region once SetWindowRgn has taken it, so it is not deleted here. A
    // picture of 100 by 50 logical pixels at 144 dpi gets a region of 150 by 75.
    SetWindowRgn(window,
                 CreateRectRgn(0, 0, win32::ToDevice(picture.LogicalWidth(), dpi),
                               win32::ToDevice(picture.LogicalHeight(), dpi)),
                 TRUE);
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ImageState* state = win32::TrackOwnState<ImageState>(window, message);
    if (state == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    const Picture& picture = state->picture;
    switch (message) {
    case WM_CREATE:
        ShapeToPicture(window, picture);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased without painting it, which avoids a flash before
        // WM_PAINT.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        PaintPictureAtDpi(dc, 0, 0, picture, win32::DpiOf(window));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintPictureAtDpi(reinterpret_cast<HDC>(wParam), 0, 0, picture, win32::DpiOf(window));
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
    return win32::CreateOwnStateWindow("WandelwerkImage", &ImageProc, parent);
}

const Picture& ImagePictureOf(HWND window) {
    // Static, so that the returned reference stays valid.
    static const Picture none;
    const ImageState* state = StateOf(window);
    return state != nullptr ? state->picture : none;
}

void SetImagePicture(HWND window, Picture picture) {
    if (ImageState* state = StateOf(window); state != nullptr) {
        state->picture = std::move(picture);
        FitImageWindow(window);
    }
}

void SetImageAutoSize(HWND window, bool autoSize) {
    if (ImageState* state = StateOf(window); state != nullptr) {
        // Only stored; the window keeps its size until FitImageWindow runs, which
        // TImage::SetAutoSize calls next.
        state->autoSize = autoSize;
    }
}

void FitImageWindow(HWND window) {
    const ImageState* state = StateOf(window);
    if (state == nullptr) {
        return;
    }
    // An empty picture leaves the window's size alone.
    if (state->autoSize && !state->picture.Empty()) {
        win32::SetLogicalSize(window, state->picture.LogicalWidth(),
                              state->picture.LogicalHeight());
    }
    ShapeToPicture(window, state->picture);
    InvalidateRect(window, nullptr, FALSE);
}
