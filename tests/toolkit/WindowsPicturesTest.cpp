// Pictures on Windows: decoded by the Windows Imaging Component from the program's own
// resources, the same pixels libjpeg gives on Linux, and shown at natural size.

#include "WindowsTestWindows.h"
#include "toolkit/JPEGImage.h"
#include "toolkit/win32/ImageWindow.h"
#include "toolkit/win32/Pictures.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

namespace {

// Checks how pictures are read from resources, decoded and shown. The table of known pixels is
// decoded through LoadPicture and compared channel by channel with Near, while TJPEGImage is fed
// the raw resource bytes and its output buffer is inspected directly. Input that must fail goes
// through ExpectDamaged, which accepts one kind of exception with one message prefix. The last
// test puts a decoded picture into a real child window and reads the pixels back through its
// parent.
struct KnownPixel {
    const char* resource;
    int width, height;
    int x, y;
    std::uint32_t rgb;
    // JPEG decoders may differ by a few steps; a bitmap is exact.
    int tolerance;
};

// The START strip is four cells of 204 pixels, 816 in all: x 612 is the left edge of the last
// cell, and 100, 304, 508 and 712 lie one cell width apart. Row 73 is the last of 74.
const KnownPixel knownPixels[] = {
    // Values as libjpeg decodes the pictures on Linux.
    {":/pictures/intro.jpg", 364, 232, 0, 0, 0x0F2A47, 3},
    {":/pictures/intro.jpg", 364, 232, 100, 50, 0xF9F6F1, 3},
    {":/pictures/intro.jpg", 364, 232, 363, 231, 0xEFE9DB, 3},
    {":/pictures/intro.jpg", 364, 232, 10, 200, 0xF1EBDF, 3},
    {":/test/picture.jpg", 16, 12, 2, 6, 0xC80000, 12},
    {":/test/picture.jpg", 16, 12, 13, 6, 0x0000C8, 12},
    // The START strip: the face colour in every cell's bottom-left corner, and the cells'
    // own colours in their middles.
    {":/pictures/start.bmp", 816, 74, 0, 73, 0xD4D0C9, 0},
    {":/pictures/start.bmp", 816, 74, 612, 73, 0xD4D0C9, 0},
    {":/pictures/start.bmp", 816, 74, 100, 37, 0x38A056, 0},
    {":/pictures/start.bmp", 816, 74, 304, 37, 0xC8C8C8, 0},
    {":/pictures/start.bmp", 816, 74, 508, 37, 0x186530, 0},
    {":/pictures/start.bmp", 816, 74, 712, 37, 0xF8CC5E, 0},
    {":/test/picture.bmp", 6, 4, 3, 2, 0x00A000, 0},
};

// Each channel is compared by itself and the top byte is ignored; the limit is inclusive. With
// tolerance 12, 0xC80000 and 0xBF0500 match, being 9, 5 and 0 apart, though as whole numbers they
// differ by far more.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

void ExpectDamaged(const std::function<void()>& load) {
    try {
        load();
        ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& error) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; the text after the colon is free.
        EXPECT_EQ(std::string(error.what()).rfind("Bild ist beschädigt: ", 0), 0u) << error.what();
    }
}

} // namespace

TEST(WindowsPictureTest, ResourcesDecodeToTheKnownPixels) {
    for (const KnownPixel& known : knownPixels) {
        SCOPED_TRACE(std::string(known.resource) + " at " + std::to_string(known.x) + "," +
                     std::to_string(known.y));
        const Picture picture = LoadPicture(known.resource);
        // A wrong size ends the test here, before At is asked for a pixel such as 363, 231 that a
        // smaller picture would not have.
        ASSERT_EQ(picture.width, known.width);
        ASSERT_EQ(picture.height, known.height);
        EXPECT_PRED3(Near, picture.At(known.x, known.y), known.rgb, known.tolerance)
            << std::hex << picture.At(known.x, known.y);
    }
}

TEST(WindowsPictureTest, JPEGImageGivesRedGreenBlueAndAFullFourthByte) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(ReadPictureResource(":/pictures/intro.jpg"));
    ASSERT_EQ(jpeg.Width(), 364);
    ASSERT_EQ(jpeg.Height(), 232);
    // Four bytes a pixel and no padding at the row ends; the offset computed below depends on it.
    ASSERT_EQ(jpeg.Pixels().size(), 364u * 232u * 4u);
    const std::uint8_t* first = jpeg.Pixels().data();
    EXPECT_PRED3(Near, std::uint32_t{first[0]} << 16 | first[1] << 8 | first[2], 0x0F2A47u, 3);
    // Pixel 100, 50 is number 50 * 364 + 100 = 18300, so its bytes begin at 73200.
    const std::uint8_t* inside = first + (50 * 364 + 100) * 4;
    EXPECT_PRED3(Near, std::uint32_t{inside[0]} << 16 | inside[1] << 8 | inside[2], 0xF9F6F1u, 3);
    for (std::size_t i = 3; i < jpeg.Pixels().size(); i += 4) {
        ASSERT_EQ(jpeg.Pixels()[i], 0xFF) << "byte " << i;
    }
}

TEST(WindowsPictureTest, DataThatDoesNotDecodeIsReportedAsDamaged) {
    const std::string good = ReadPictureResource(":/test/picture.jpg");
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(400, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random());
    }
    // FF D8 is the marker a JPEG starts with, so this noise gets past a check of the signature
    // alone.
    std::string noiseAfterSignature = "\xFF\xD8" + noise;
    std::string badMarkers = good;
    // The first 20 bytes stay intact; after them every third byte becomes FF, the byte that
    // introduces a marker in JPEG data.
    for (std::size_t i = 20; i < badMarkers.size(); i += 3) {
        badMarkers[i] = static_cast<char>(0xFF);
    }
    const std::string cases[] = {
        "",
        noise,
        noiseAfterSignature,
        good.substr(0, 20),
        "\xFF\xD8",
        badMarkers,
        ReadPictureResource(":/test/picture.bmp"), // a bitmap is no JPEG
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        ExpectDamaged([&] { TJPEGImage().LoadFromBytes(bytes); });
    }
    // A picture button's strip takes any format, but not noise.
    ExpectDamaged([&] { DecodePicture(noise, "Schaltflächenbild"); });
    ExpectDamaged([&] { DecodePicture("", "Schaltflächenbild"); });
}

TEST(WindowsPictureTest, ResourceNamesAreThePathsInCapitals) {
    const std::pair<const char*, const char*> names[] = {
        {":/pictures/intro.jpg", "PICTURES/INTRO.JPG"},
        {":/pictures/start@2x.bmp", "PICTURES/START@2X.BMP"},
        {":/Test/Picture.JPG", "TEST/PICTURE.JPG"},
    };
    for (const auto& [path, name] : names) {
        EXPECT_EQ(PictureResourceName(path), name);
    }
    try {
        // The message names the path as the caller wrote it, not the capitalised resource name.
        LoadPicture(":/pictures/missing.jpg");
        ADD_FAILURE() << "found";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Bild nicht gefunden: :/pictures/missing.jpg");
    }
}

// The window is wider and higher than its picture: past the picture's edges the parent's
// own painting shows, also when the parent paints anew, and the picture is neither stretched
// nor centred.
TEST(WindowsPictureTest, ImageWindowShowsThePictureAtNaturalSizeFromItsCorner) {
    const std::uint32_t parentColour = 0x123456;
    TestWindow parent(60, 40, 0x654321);
    HWND image = CreateImageWindow(parent.Handle());
    ASSERT_NE(image, nullptr);
    SetWindowPos(image, nullptr, 5, 5, 40, 30, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SetImagePicture(image, LoadPicture(":/test/picture.jpg"));
    Settle(parent.Handle());
    // The parent was created in another colour, so finding this one beside the picture shows a
    // fresh painting and not leftovers of the first.
    parent.Repaint(parentColour);

    const Picture& picture = ImagePictureOf(image);
    ASSERT_EQ(picture.width, 16);
    for (const auto& [x, y] : {std::pair{0, 0}, {2, 6}, {13, 6}, {15, 11}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // Compared exactly, since the expected value comes from the picture the window itself
        // holds and not from another decoder.
        EXPECT_EQ(ShownPixel(parent.Handle(), 5 + x, 5 + y), picture.At(x, y));
    }
    // In turn: the first column right of the 16 x 12 picture, the first row below it, the image
    // window's last pixel (5 + 40 - 1, 5 + 30 - 1), and a point outside that window.
    for (const auto& [x, y] : {std::pair{5 + 16, 5}, {5, 5 + 12}, {44, 34}, {2, 2}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(ShownPixel(parent.Handle(), x, y), parentColour);
    }
    DestroyWindow(image);
}
