#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A JPEG picture, decoded by the platform's own decoder (libjpeg on Linux, the Windows Imaging
// Component on Windows).
class TJPEGImage {
public:
    // Throws std::runtime_error("Bild ist beschädigt: ...") for data that cannot be decoded.
    void LoadFromBytes(const std::string& bytes);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Width() * Height() pixels of four bytes (red, green, blue, unused), row after row from
    // the top; empty before a picture is loaded.
    const std::vector<std::uint8_t>& Pixels() const { return rgbx_; }

private:
    std::vector<std::uint8_t> rgbx_;
    int width_ = 0;
    int height_ = 0;
};
