/*
 * Shows a picture in a child window that owns the pixels. Each load stores the picture, installs
 * the function that refits it after a change of dpi, and then fits the window; the load made last
 * decides what that function does.
 */
#include "toolkit/Image.h"

#include "toolkit/JPEGImage.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/ImageWindow.h"
#include "toolkit/win32/Win32Support.h"

#include <windows.h>

namespace {

Picture FromJPEG(const TJPEGImage& jpeg) {
    Picture picture;
    picture.width = jpeg.Width();
    picture.height = jpeg.Height();
    const std::vector<std::uint8_t>& rgbx = jpeg.Pixels();
    picture.pixels.resize(rgbx.size() / 4);
    // Four bytes per pixel, the fourth ignored: 0x12, 0x34, 0x56 become 0x00123456.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = static_cast<std::uint32_t>(rgbx[i * 4]) << 16 |
                            static_cast<std::uint32_t>(rgbx[i * 4 + 1]) << 8 | rgbx[i * 4 + 2];
    }
    return picture;
}

} // namespace

TImage::TImage(TControl* parent) : TControl(CreateImageWindow(parent->Widget()), parent) {
    win32::StateOf(Widget()).rescale = [this] { FitPicture(); };
}

void TImage::LoadJPEG(const std::string& bytes) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    SetImagePicture(Widget(), FromJPEG(jpeg));
    // Replaces the function a previous LoadPictureResource left, which would bring the old
    // resource picture back at the next change of dpi.
    win32::StateOf(Widget()).rescale = [this] { FitPicture(); };
    FitPicture();
}

// At another dpi the picture is chosen anew: the sharper one from 150 % on.
void TImage::LoadPictureResource(const std::string& resourcePath) {
    SetImagePicture(Widget(), LoadPictureForDpi(resourcePath, win32::DpiOf(Widget())));
    // The path is captured by value because the function outlives this call.
    win32::StateOf(Widget()).rescale = [this, resourcePath] {
        SetImagePicture(Widget(), LoadPictureForDpi(resourcePath, win32::DpiOf(Widget())));
        FitPicture();
    };
    FitPicture();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitPicture();
}

int TImage::PictureWidth() const {
    return ImagePictureOf(Widget()).LogicalWidth();
}
int TImage::PictureHeight() const {
    return ImagePictureOf(Widget()).LogicalHeight();
}

// An empty picture leaves the size alone. The shape is renewed even without autosize, since it
// depends on the dpi too.
void TImage::FitPicture() {
    const Picture& picture = ImagePictureOf(Widget());
    if (autoSize_ && !picture.Empty()) {
        win32::SetLogicalSize(Widget(), picture.LogicalWidth(), picture.LogicalHeight());
    }
    FitImageShape(Widget());
}
