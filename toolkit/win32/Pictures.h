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

    bool Empty() const { return pixels.empty(); }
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

// Draws the picture at natural size with its top-left corner at x, y.
void PaintPicture(HDC__* dc, int x, int y, const Picture& picture);
