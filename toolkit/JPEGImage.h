#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QImage;

// A JPEG picture decoded with libjpeg.
class TJPEGImage {
public:
    // Throws std::runtime_error("Bild ist beschädigt: ...") for data libjpeg cannot decode.
    void LoadFromBytes(const std::string& bytes);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // For the toolkit and its tests only.
    QImage ToImage() const;

private:
    std::vector<std::uint8_t> rgbx_;
    int width_ = 0;
    int height_ = 0;
};
