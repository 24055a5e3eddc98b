#include "toolkit/Image.h"

#include "toolkit/JPEGImage.h"
#include "toolkit/win32/ImageWindow.h"

#include <windows.h>

namespace {

Picture FromJPEG(const TJPEGImage& jpeg) {
    Picture picture;
    picture.width = jpeg.Width();
    picture.height = jpeg.Height();
    const std::vector<std::uint8_t>& rgbx = jpeg.Pixels();
    picture.pixels.resize(rgbx.size() / 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = static_cast<std::uint32_t>(rgbx[i * 4]) << 16 |
                            static_cast<std::uint32_t>(rgbx[i * 4 + 1]) << 8 | rgbx[i * 4 + 2];
    }
    return picture;
}

} // namespace

TImage::TImage(TControl* parent) : TControl(CreateImageWindow(parent->Widget()), parent) {}

void TImage::LoadJPEG(const std::string& bytes) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    SetImagePicture(Widget(), FromJPEG(jpeg));
    FitPicture();
}

void TImage::LoadPictureResource(const std::string& resourcePath) {
    SetImagePicture(Widget(), LoadPicture(resourcePath));
    FitPicture();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitPicture();
}

int TImage::PictureWidth() const {
    return ImagePictureOf(Widget()).width;
}
int TImage::PictureHeight() const {
    return ImagePictureOf(Widget()).height;
}

void TImage::FitPicture() {
    const Picture& picture = ImagePictureOf(Widget());
    if (autoSize_ && !picture.Empty()) {
        SetWindowPos(Widget(), nullptr, 0, 0, picture.width, picture.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(Widget(), nullptr, FALSE);
}
