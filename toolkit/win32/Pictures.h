#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HDC__;

// A decoded picture: width * height pixels as 0x00RRGGBB, row after row from the top, which
// is also the memory layout of a top-down 32-bit device-independent bitmap.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Pixels for each 96-dpi pixel it shows: 2 for a picture drawn at twice the resolution.
    int density = 1;

    bool Empty() const { return pixels.empty(); }
    // Its size on a screen of 96 dots per inch.
    int LogicalWidth() const { return width / density; }
    int LogicalHeight() const { return height / density; }
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Any picture the Windows Imaging Component reads (JPEG, BMP, ...). Throws
// std::runtime_error("Bild ist beschädigt: origin, ...") when it cannot be decoded.
Picture DecodePicture(const std::string& bytes, const std::string& origin);

// The name of the RCDATA resource that holds an embedded picture: the path without its
// ":/" in capitals (":/pictures/intro.jpg" gives "PICTURES/INTRO.JPG").
std::string PictureResourceName(const std::string& resourcePath);
// The bytes of an embedded picture of the program; throws std::runtime_error("Bild nicht
// gefunden: ...") when the program carries none of that name.
std::string ReadPictureResource(const std::string& resourcePath);
// The decoded picture of an embedded resource.
Picture LoadPicture(const std::string& resourcePath);
// The picture to show at dpi: from 150 % on its twice-resolution version ("NAME@2x.EXT")
// where the program carries one, otherwise the picture itself.
Picture LoadPictureForDpi(const std::string& resourcePath, int dpi);

// Draws the picture at natural size with its top-left corner at x, y.
void PaintPicture(HDC__* dc, int x, int y, const Picture& picture);
// Draws the picture at its 96-dpi size scaled to dpi, from x, y on: pixel for pixel where
// its density matches, otherwise each pixel from the nearest one of the picture.
void PaintPictureAtDpi(HDC__* dc, int x, int y, const Picture& picture, int dpi);
