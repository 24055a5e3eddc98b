/*
 * Decodes a JPEG held in memory into four-byte pixels with libjpeg. Decompressor owns the
 * library's state and releases it when LoadFromBytes ends, and library errors are turned into
 * std::runtime_error. The pixels collect in a local buffer that moves into the object only after
 * the decode has finished, so a failed load leaves the earlier picture and its size unchanged.
 */
#include "toolkit/JPEGImage.h"

#include "system/Text.h"

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <stdexcept>

namespace {

// libjpeg expects error_exit not to return, which the throw ensures.
[[noreturn]] void ThrowDecodeError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    throw std::runtime_error(
        sys::ToProgramEncoding(std::string("Bild ist beschädigt: ") + message));
}

// Warnings (a file cut short still decodes, its rest grey) are not worth a message.
void IgnoreMessage(j_common_ptr) {}

class Decompressor {
public:
    Decompressor() {
        // The error manager has to be in place before jpeg_create_decompress, which can already
        // report errors through it.
        info_.err = jpeg_std_error(&errors_);
        errors_.error_exit = ThrowDecodeError;
        errors_.output_message = IgnoreMessage;
        jpeg_create_decompress(&info_);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info_); }
    // info_.err points into this same object, so a copy would refer to the other one's errors_ and
    // destroy the same state twice.
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    jpeg_decompress_struct* operator->() { return &info_; }
    jpeg_decompress_struct* get() { return &info_; }

private:
    jpeg_error_mgr errors_{};
    jpeg_decompress_struct info_{};
};

} // namespace

void TJPEGImage::LoadFromBytes(const std::string& bytes) {
    if (bytes.empty()) {
        throw std::runtime_error(sys::ToProgramEncoding("Bild ist beschädigt: keine Daten"));
    }
    Decompressor decoder;
    jpeg_mem_src(decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(decoder.get(), TRUE);
    // Has to come between the header, whose reading sets the default colour space, and the start
    // of decompression.
    decoder->out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(decoder.get());
    const auto width = static_cast<std::size_t>(decoder->output_width);
    const auto height = static_cast<std::size_t>(decoder->output_height);
    std::vector<std::uint8_t> pixels(width * height * 4);
    while (decoder->output_scanline < decoder->output_height) {
        // Each read advances output_scanline, which places the next row: at width 10, row 3 starts
        // at byte 120.
        JSAMPROW row =
            pixels.data() + static_cast<std::size_t>(decoder->output_scanline) * width * 4;
        jpeg_read_scanlines(decoder.get(), &row, 1);
    }
    jpeg_finish_decompress(decoder.get());
    rgbx_ = std::move(pixels);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
}
