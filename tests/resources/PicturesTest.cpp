// Loads every embedded picture by its resource path and checks its format from the bytes
// themselves, so a picture that a viewer would still show but the program's decoder or button
// would not (progressive JPEG, BMP with alpha, a full-colour icon) is caught here.
#include "resources/Resources.h"

#include <QFile>
#include <cstdint>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <ostream>
#include <setjmp.h>
#include <string>
#include <vector>

namespace {

// Pulls pictures out of the Qt resource system as byte strings and reads their JPEG, BMP and PNG
// headers at fixed offsets. The JPEG cases are also decoded in full by libjpeg, so the hand-read
// header and the decoder have to agree on the size. A path that cannot be opened gives an empty
// string, which the size assertions report as "not embedded". Those assertions have to come first,
// because the endian helpers and the pixel reader index the string without checking its length.
// The strip tests share a fixture that reloads the bitmap for every test and derives its geometry
// from the scale.
std::string ReadEmbedded(const char* path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The bytes at `at` and `at + 1` must exist. They go through unsigned char because a plain char
// may be signed, and a byte such as 0xC0 would then spill ones into the upper bits. Bytes 02 5B
// give 0x025B, which is 603.
unsigned BigEndian16(const std::string& bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

// The high half is widened to 32 bits before the shift. Four bytes from `at` must exist; 00 00 00
// 20 gives 32.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
    return uint32_t{BigEndian16(bytes, at)} << 16 | BigEndian16(bytes, at + 2);
}

// Starts at the highest byte and shifts it up as the lower ones join: bytes 18 00 with width 2
// give 0x00, then 0x18, which is 24. Width may be at most 4, the size of the result.
uint32_t LittleEndian(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// --- JPEG --------------------------------------------------------------------------------------

struct FrameHeader {
    // Stays -1 when no frame header is found, so the baseline check fails then too.
    int startOfFrame = -1; // the marker's low byte: 0xC0 is baseline
    int frameCount = 0;
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    bool adobeRgb = false; // an APP14 "Adobe" marker saying the components are not YCbCr
};

// Walks the marker segments from just behind the two-byte start marker and collects what the frame
// and APP14 segments say. It ends quietly at the first byte that is not 0xFF or when fewer than
// four bytes are left, so a damaged file shows up as missing values in the result.
FrameHeader ReadFrameHeader(const std::string& jpeg) {
    FrameHeader frame;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        const size_t length = BigEndian16(jpeg, at + 2);
        // 0xC4, 0xC8 and 0xCC lie inside the range of the frame markers but do not start a frame:
        // 0xC4, for example, holds Huffman tables.
        const bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Behind marker and length (4 bytes) come one byte of sample precision, then height at +5,
        // width at +7 and the component count at +9, so ten bytes must be there.
        if (isFrame && at + 10 <= jpeg.size()) {
            ++frame.frameCount;
            frame.startOfFrame = marker;
            frame.height = BigEndian16(jpeg, at + 5);
            frame.width = BigEndian16(jpeg, at + 7);
            frame.components = static_cast<unsigned char>(jpeg[at + 9]);
        }
        // The transform byte sits at +15: 4 bytes of marker and length, 5 of "Adobe", then three
        // 16-bit fields. Zero means that no YCbCr conversion was applied.
        if (marker == 0xEE && jpeg.compare(at + 4, 5, "Adobe") == 0 && at + 15 < jpeg.size()) {
            frame.adobeRgb = jpeg[at + 15] == 0;
        }
        // Compressed data follows the scan header and has no length field to step over, so the
        // walk has to end here. Only frames ahead of the first scan are counted.
        if (marker == 0xDA) {
            break;
        }
        // The stored length counts its own two bytes but not the two of the marker. A segment with
        // length 16 therefore moves `at` on by 18.
        at += 2 + length;
    }
    return frame;
}

// `manager` must stay the first member: libjpeg hands back a pointer to it, and LeaveDecoder casts
// that pointer to the whole struct to reach `escape`.
struct DecodeError {
    jpeg_error_mgr manager;
    jmp_buf escape;
};

// libjpeg requires that error_exit does not return, and its default version ends the process. The
// jump lands at the setjmp in DecodesCleanly, whose frame is still active because the decoder runs
// only inside it.
void LeaveDecoder(j_common_ptr info) {
    longjmp(reinterpret_cast<DecodeError*>(info->err)->escape, 1);
}

// Decodes the whole picture with libjpeg, as the program does; returns false on an error or a
// warning (a truncated or damaged file decodes with a warning only).
bool DecodesCleanly(const std::string& jpeg, unsigned& width, unsigned& height) {
    jpeg_decompress_struct info{};
    DecodeError error{};
    // Declared before setjmp, so that leaving the decoder through longjmp skips no destructor.
    std::vector<unsigned char> row;
    // jpeg_std_error fills in the whole manager, so the two handlers must be replaced after it.
    // `info.err` is set before the decompressor is created because errors during creation go
    // through it as well.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = LeaveDecoder;
    // Keeps messages off stderr; warnings are still counted in num_warnings, which is read at the
    // end.
    error.manager.output_message = [](j_common_ptr) {};
    // Gives 0 on the direct call and 1 when LeaveDecoder jumps back. On that path `width` and
    // `height` keep the caller's values, since they are set only after the last row.
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    // Must stand between reading the header, which chooses a default colour space, and starting
    // the decoder, which fixes the output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is known only once the decoder has started. A picture 603 wide with 3
    // components needs 1809 bytes, and the one row is reused for all lines.
    row.resize(size_t{info.output_width} * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    width = info.output_width;
    height = info.output_height;
    jpeg_finish_decompress(&info);
    // Read after finishing, because jpeg_finish_decompress reads on to the end marker and can
    // still add a warning.
    const bool clean = error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

struct JpegCase {
    const char* path;
    unsigned width;
    unsigned height;
};

// GoogleTest finds this by argument type and uses it to show the parameter; without it the struct
// would be printed as raw bytes.
void PrintTo(const JpegCase& picture, std::ostream* out) {
    *out << picture.path;
}

class EmbeddedJpeg : public testing::TestWithParam<JpegCase> {};

TEST_P(EmbeddedJpeg, IsBaselineColourAtItsSize) {
    const JpegCase& picture = GetParam();
    const std::string jpeg = ReadEmbedded(picture.path);
    // Also guards the `size() - 2` below, which would wrap around for an empty string.
    ASSERT_GT(jpeg.size(), 4u) << "not embedded";
    // Fatal, because ReadFrameHeader skips these two bytes unseen.
    ASSERT_EQ(jpeg.compare(0, 2, "\xFF\xD8"), 0) << "no JPEG start marker";
    EXPECT_EQ(jpeg.compare(jpeg.size() - 2, 2, "\xFF\xD9"), 0) << "no JPEG end marker";

    const FrameHeader frame = ReadFrameHeader(jpeg);
    EXPECT_EQ(frame.frameCount, 1);
    EXPECT_EQ(frame.startOfFrame, 0xC0) << "not baseline (SOF0)";
    EXPECT_EQ(frame.components, 3) << "not colour";
    EXPECT_FALSE(frame.adobeRgb) << "components are RGB, not YCbCr";
    EXPECT_EQ(frame.width, picture.width);
    EXPECT_EQ(frame.height, picture.height);

    unsigned width = 0;
    unsigned height = 0;
    EXPECT_TRUE(DecodesCleanly(jpeg, width, height));
    EXPECT_EQ(width, picture.width);
    EXPECT_EQ(height, picture.height);
}

INSTANTIATE_TEST_SUITE_P(Pictures, EmbeddedJpeg,
                         testing::Values(JpegCase{":/pictures/background.jpg", 603, 373},
                                         JpegCase{":/pictures/intro.jpg", 364, 232},
                                         JpegCase{":/pictures/status.jpg", 416, 266},
                                         // Twice the resolution, for screens of twice the density.
                                         JpegCase{":/pictures/background@2x.jpg", 1206, 746},
                                         JpegCase{":/pictures/intro@2x.jpg", 728, 464},
                                         JpegCase{":/pictures/status@2x.jpg", 832, 532}),
                         [](const testing::TestParamInfo<JpegCase>& info) {
                             std::string path = info.param.path;
                             const size_t name = path.rfind('/') + 1;
                             path = path.substr(name, path.rfind('.') - name);
                             const size_t at = path.find('@');
                             return at == std::string::npos ? path : path.substr(0, at) + "At2x";
                         });

// --- START glyph strip -------------------------------------------------------------------------

// The strip at its natural size (scale 1) and at twice the resolution (scale 2).

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};

class StartStrip : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        bmp = ReadEmbedded(GetParam() == 1 ? ":/pictures/start.bmp" : ":/pictures/start@2x.bmp");
        // 54 bytes are the 14-byte file header plus the 40-byte info header. A failure here keeps
        // the test body from running, so the bodies may read header fields without a further
        // check.
        ASSERT_GE(bmp.size(), 54u) << "not embedded";
    }
    // Members are initialised in the order of declaration, so Scale must stay ahead of the sizes
    // computed from it, and StripWidth ahead of RowBytes.
    const int Scale = GetParam();
    const int StripWidth = 816 * Scale;
    const int StripHeight = 74 * Scale;
    const int CellWidth = 204 * Scale;
    // BMP rows are padded to a multiple of 4 bytes. At scale 1 a row is 816 * 3 = 2448 bytes and
    // needs no padding; a row 5 pixels wide would grow from 15 to 16.
    const size_t RowBytes = (StripWidth * 3 + 3) / 4 * 4;
    // Row 0 is the bottom row: the strip is stored bottom-up.
    Rgb PixelFromBottom(int x, int row) const {
        // The header field at 10 says where the pixels begin. Nothing is checked here, so callers
        // must first assert that the file holds all rows.
        const size_t at = LittleEndian(bmp, 10, 4) + static_cast<size_t>(row) * RowBytes + x * 3;
        // Pixels are stored as blue, green, red, hence the reversed offsets.
        return {static_cast<unsigned char>(bmp[at + 2]), static_cast<unsigned char>(bmp[at + 1]),
                static_cast<unsigned char>(bmp[at])};
    }
    Rgb KeyColour(int cell) const { return PixelFromBottom(cell * CellWidth, 0); }
    // Mean colour of a cell, the transparent colour left out.
    Rgb MeanColour(int cell) const {
        // The sums fit even a 32-bit long: at scale 2 a cell has 408 * 148 = 60384 pixels, so a
        // sum reaches at most 15397920.
        long red = 0, green = 0, blue = 0, count = 0;
        for (int row = 0; row < StripHeight; ++row) {
            for (int x = 0; x < CellWidth; ++x) {
                const Rgb colour = PixelFromBottom(cell * CellWidth + x, row);
                if (!(colour == KeyColour(cell))) {
                    red += colour.red, green += colour.green, blue += colour.blue, ++count;
                }
            }
        }
        return {static_cast<int>(red / count), static_cast<int>(green / count),
                static_cast<int>(blue / count)};
    }
    // The weights add up to 1000, so the result stays within 0 to 255; pure green gives 587 * 255
    // / 1000 = 149.
    static int Brightness(Rgb c) { return (299 * c.red + 587 * c.green + 114 * c.blue) / 1000; }
    std::string bmp;
};

TEST_P(StartStrip, IsA24BitBottomUpBitmapOfFourCells) {
    EXPECT_EQ(bmp.compare(0, 2, "BM"), 0);
    EXPECT_EQ(LittleEndian(bmp, 2, 4), bmp.size()) << "file size field";
    EXPECT_EQ(LittleEndian(bmp, 14, 4), 40u) << "not a plain BITMAPINFOHEADER (BMP3)";
    EXPECT_EQ(LittleEndian(bmp, 18, 4), static_cast<uint32_t>(StripWidth));
    // The field is read as unsigned, so a top-down height of -74 would arrive as 4294967222 and
    // fail the comparison.
    EXPECT_EQ(LittleEndian(bmp, 22, 4), static_cast<uint32_t>(StripHeight))
        << "negative means top-down";
    EXPECT_EQ(LittleEndian(bmp, 26, 2), 1u) << "planes";
    EXPECT_EQ(LittleEndian(bmp, 28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(LittleEndian(bmp, 30, 4), 0u) << "compressed or bit fields";
    // At scale 1 the pixels alone take 2448 * 74 = 181152 bytes.
    EXPECT_GE(bmp.size(), LittleEndian(bmp, 10, 4) + RowBytes * StripHeight) << "pixels cut off";
}

// The button lets pixels of a cell's bottom-left colour show the face through; that colour
// must stay in the corners, or holes appear in the word START.
TEST_P(StartStrip, TransparentColourTouchesOnlyAFewCornerPixels) {
    // Repeated in each test that reads pixels, because tests run independently and the size check
    // in the header test does not stop this one.
    ASSERT_GE(bmp.size(), LittleEndian(bmp, 10, 4) + RowBytes * StripHeight);
    for (int cell = 0; cell < 4; ++cell) {
        const Rgb key = KeyColour(cell);
        int keyed = 0;
        int keyedInside = 0;
        for (int row = 0; row < StripHeight; ++row) {
            for (int x = 0; x < CellWidth; ++x) {
                if (PixelFromBottom(cell * CellWidth + x, row) == key) {
                    ++keyed;
                    // The corner squares are 8 pixels wide at scale 1 and 16 at scale 2. A pixel
                    // must be near a side edge and near the top or bottom edge to count as inside
                    // one.
                    const int corner = 8 * Scale;
                    const bool nearCorner = (x < corner || x >= CellWidth - corner) &&
                                            (row < corner || row >= StripHeight - corner);
                    keyedInside += nearCorner ? 0 : 1;
                }
            }
        }
        // The limit grows with the area: 64 pixels at scale 1 and 256 at scale 2, a quarter of
        // what the four corner squares hold together.
        EXPECT_LE(keyed, 64 * Scale * Scale) << "cell " << cell + 1;
        EXPECT_EQ(keyedInside, 0) << "cell " << cell + 1;
    }
}

TEST_P(StartStrip, LooksDifferAsNormalGreyDarkerYellowish) {
    ASSERT_GE(bmp.size(), LittleEndian(bmp, 10, 4) + RowBytes * StripHeight);
    for (int row = 0; row < StripHeight; ++row) {
        for (int x = 0; x < CellWidth; ++x) {
            const Rgb grey = PixelFromBottom(CellWidth + x, row);
            // Pixels in the transparent colour are left out, since that colour need not be grey.
            if (!(grey == KeyColour(1))) {
                ASSERT_TRUE(grey.red == grey.green && grey.green == grey.blue)
                    << "grey cell has colour at " << x << "," << row;
            }
        }
    }
    // Cells count from 0, left to right; cell 1 is the grey one checked pixel by pixel above.
    const Rgb normal = MeanColour(0), darker = MeanColour(2), yellowish = MeanColour(3);
    EXPECT_LT(Brightness(darker) + 30, Brightness(normal));
    EXPECT_GT(yellowish.red, yellowish.blue + 60);
    EXPECT_GT(yellowish.green, yellowish.blue + 40);
    EXPECT_GT(Brightness(yellowish), Brightness(normal));
}

INSTANTIATE_TEST_SUITE_P(Scales, StartStrip, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? "Natural" : "At2x";
                         });

// --- icon --------------------------------------------------------------------------------------

TEST(EmbeddedIcon, Is32By32WithAPaletteOfAtMost16Colours) {
    const std::string png = ReadEmbedded(":/pictures/wandelwerk.png");
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // checksum. That covers the fixed offsets up to 25.
    ASSERT_GT(png.size(), 33u) << "not embedded";
    ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    EXPECT_EQ(BigEndian32(png, 16), 32u);
    EXPECT_EQ(BigEndian32(png, 20), 32u);
    EXPECT_EQ(static_cast<int>(png[25]), 3) << "colour type: not a palette picture";

    size_t paletteEntries = 0;
    bool ended = false;
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = BigEndian32(png, at);
        if (png.compare(at + 4, 4, "PLTE") == 0) {
            // A palette entry is three bytes, so a 48-byte chunk holds 16 colours.
            paletteEntries = length / 3;
        }
        if (png.compare(at + 4, 4, "IEND") == 0) {
            ended = true;
            break;
        }
        // The length counts only the data, and 12 more bytes hold length, type and checksum. IHDR
        // at 8 with 13 data bytes leads to the next chunk at 33.
        at += 12 + length;
    }
    // Stays false when the walk leaves the file without meeting IEND, as after a cut-off file or a
    // wrong length.
    EXPECT_TRUE(ended) << "chunks run past the end";
    EXPECT_GE(paletteEntries, 2u);
    EXPECT_LE(paletteEntries, 16u);
}

// Every check above ran without it: linking `resources` registers the pictures by itself.
TEST(Registration, ExplicitInitKeepsEveryPictureRegistered) {
    // Called twice so that a repeated call is covered too; the paths must still resolve
    // afterwards.
    InitResources();
    InitResources();
    for (const char* path :
         {":/pictures/background.jpg", ":/pictures/start.bmp", ":/pictures/intro.jpg",
          ":/pictures/status.jpg", ":/pictures/wandelwerk.png", ":/pictures/start@2x.bmp"}) {
        EXPECT_TRUE(QFile::exists(path)) << path;
    }
}

} // namespace
