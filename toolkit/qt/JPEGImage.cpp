/*
 * Decodes JPEG data through libjpeg, either into a plain RGBX buffer or straight into a QImage, or
 * reads just the size. The three entry points share Decompressor: constructing it reads the
 * header, Decode then delivers the rows, and its destructor frees libjpeg's state on every way
 * out. libjpeg's fatal errors become std::runtime_error, so callers handle exceptions only.
 */
#include "toolkit/JPEGImage.h"

#include "system/Text.h"
#include "toolkit/qt/ImageWidget.h"

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <stdexcept>

namespace {

// libjpeg does not expect error_exit to return, so the function must leave by throwing.
[[noreturn]] void ThrowDecodeError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    throw std::runtime_error(
        sys::ToProgramEncoding(std::string("Bild ist beschädigt: ") + message));
}

// Warnings (a file cut short still decodes, its rest grey) are not worth a message.
void IgnoreMessage(j_common_ptr) {}

// Holds one decompression from header to last row. The source bytes are not copied, so the string
// must outlive the object. It cannot be copied, since info_ points to errors_ in the same object
// and owns memory that is freed once.
class Decompressor {
public:
    explicit Decompressor(const std::string& bytes) {
        if (bytes.empty()) {
            throw std::runtime_error(sys::ToProgramEncoding("Bild ist beschädigt: keine Daten"));
        }
        // The error manager has to be in place before jpeg_create_decompress, which already
        // reports its own errors through it.
        info_.err = jpeg_std_error(&errors_);
        errors_.error_exit = ThrowDecodeError;
        errors_.output_message = IgnoreMessage;
        jpeg_create_decompress(&info_);
        // The destructor does not run for a constructor that throws: a damaged header frees
        // what jpeg_create_decompress took here.
        try {
            jpeg_mem_src(&info_, reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned long>(bytes.size()));
            // With TRUE, a stream that holds only tables and no image counts as an error.
            jpeg_read_header(&info_, TRUE);
        } catch (...) {
            jpeg_destroy_decompress(&info_);
            throw;
        }
    }
    ~Decompressor() { jpeg_destroy_decompress(&info_); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    jpeg_decompress_struct* operator->() { return &info_; }
    jpeg_decompress_struct* get() { return &info_; }

    // Each row at rowAt(y), width * 4 bytes.
    template <class RowAt> void Decode(J_COLOR_SPACE space, RowAt rowAt) {
        // Reading the header sets a default output colour space, so the choice has to come after
        // it and before jpeg_start_decompress, which fixes the output format.
        info_.out_color_space = space;
        jpeg_start_decompress(&info_);
        while (info_.output_scanline < info_.output_height) {
            // output_scanline is the index of the next row and is advanced by jpeg_read_scanlines,
            // so the target is fetched anew on each pass.
            JSAMPROW row = rowAt(info_.output_scanline);
            jpeg_read_scanlines(&info_, &row, 1);
        }
        jpeg_finish_decompress(&info_);
    }

private:
    jpeg_error_mgr errors_{};
    jpeg_decompress_struct info_{};
};

} // namespace

void TJPEGImage::LoadFromBytes(const std::string& bytes) {
    Decompressor decoder(bytes);
    const auto width = static_cast<std::size_t>(decoder->image_width);
    const auto height = static_cast<std::size_t>(decoder->image_height);
    std::vector<std::uint8_t> pixels(width * height * 4);
    // Rows lie one after another without padding: at width 10, row 3 starts at byte 3 * 10 * 4 =
    // 120.
    decoder.Decode(JCS_EXT_RGBX, [&](JDIMENSION y) { return pixels.data() + y * width * 4; });
    // The members change only after a complete decode; an exception above leaves the earlier
    // picture and its size together.
    rgbx_ = std::move(pixels);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
}

QImage DecodeJPEG(const std::string& bytes) {
    Decompressor decoder(bytes);
    QImage image(static_cast<int>(decoder->image_width), static_cast<int>(decoder->image_height),
                 QImage::Format_RGB32);
    // Format_RGB32 is 0xffRRGGBB in memory order; libjpeg-turbo sets the unused byte to 0xff.
    constexpr J_COLOR_SPACE space =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    // libjpeg writes straight into the image's rows, with no buffer between. On a little-endian
    // machine the pixel 0xff010203 lies in memory as 03 02 01 ff, which is blue, green, red,
    // filler: the BGRX order.
    decoder.Decode(space, [&](JDIMENSION y) { return image.scanLine(static_cast<int>(y)); });
    return image;
}

// No row is decoded: the destructor releases the decompression right after the header.
QSize JPEGSize(const std::string& bytes) {
    Decompressor decoder(bytes);
    return {static_cast<int>(decoder->image_width), static_cast<int>(decoder->image_height)};
}
