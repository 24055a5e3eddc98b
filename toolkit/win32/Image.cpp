#include "toolkit/Image.h"

#include "toolkit/JPEGImage.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/ImageWindow.h"
#include "toolkit/win32/WindowState.h"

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

// What a rescale runs lives in the window, not in this object: the window may get one from
// its creation until it is destroyed, whatever becomes of this object meanwhile.
TImage::TImage(TControl* parent) : TControl(CreateImageWindow(parent->Widget()), parent) {
    HWND window = Widget();
    win32::StateOf(window).rescale = [window] { FitImageWindow(window); };
}

void TImage::LoadJPEG(const std::string& bytes) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    HWND window = Widget();
    win32::StateOf(window).rescale = [window] { FitImageWindow(window); };
    SetImagePicture(window, FromJPEG(jpeg));
}

// At another dpi the picture is chosen anew: the sharper one from 150 % on.
void TImage::LoadPictureResource(const std::string& resourcePath) {
    HWND window = Widget();
    win32::StateOf(window).rescale = [window, resourcePath] {
        SetImagePicture(window, LoadPictureForDpi(resourcePath, win32::DpiOf(window)));
    };
    SetImagePicture(window, LoadPictureForDpi(resourcePath, win32::DpiOf(window)));
}

void TImage::SetAutoSize(bool autoSize) {
    SetImageAutoSize(Widget(), autoSize);
    FitImageWindow(Widget());
}

int TImage::PictureWidth() const {
    return ImagePictureOf(Widget()).LogicalWidth();
}
int TImage::PictureHeight() const {
    return ImagePictureOf(Widget()).LogicalHeight();
}
