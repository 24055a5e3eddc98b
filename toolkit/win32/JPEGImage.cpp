/*
 * Turns the bytes of a JPEG into a flat array of four-byte pixels, leaving the decoding itself to
 * DecodePicture. The members are assigned last, after everything that can throw, so a failed load
 * leaves the previous image and its size as they were.
 */
#include "toolkit/JPEGImage.h"

#include "system/Text.h"
#include "toolkit/win32/Pictures.h"

#include <stdexcept>

void TJPEGImage::LoadFromBytes(const std::string& bytes) {
    if (bytes.empty()) {
        throw std::runtime_error(sys::ToProgramEncoding("Bild ist beschädigt: keine Daten"));
    }
    // The Windows Imaging Component reads every format it knows; this class takes JPEG only,
    // as the libjpeg build does.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8) {
        throw std::runtime_error(sys::ToProgramEncoding("Bild ist beschädigt: keine JPEG-Daten"));
    }
    const Picture picture = DecodePicture(bytes, "JPEG-Daten");
    std::vector<std::uint8_t> rgbx(picture.pixels.size() * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t pixel = picture.pixels[i];
        // A pixel 0x00102030 becomes the bytes 10, 20, 30, FF: red first, and always opaque.
        rgbx[i * 4] = static_cast<std::uint8_t>(pixel >> 16);
        rgbx[i * 4 + 1] = static_cast<std::uint8_t>(pixel >> 8);
        rgbx[i * 4 + 2] = static_cast<std::uint8_t>(pixel);
        rgbx[i * 4 + 3] = 0xFF;
    }
    rgbx_ = std::move(rgbx);
    width_ = picture.width;
    height_ = picture.height;
}
