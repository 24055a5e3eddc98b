// The program's window at the screen's scale, read back from the real windows: its client
// area, its place, every control's rectangle against the layout, and pictures drawn from
// their twice-resolution versions from 150 % on. The program runs at the scale of its Wine
// prefix; WANDELWERK_TEST_DPI names the one the prefix was made with.

#include "WindowsTestSupport.h"
#include "WindowsTestWindows.h"
#include "form/Layout.h"
#include "form/Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/Image.h"
#include "toolkit/win32/Pictures.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

int ExpectedDpi() {
    const char* dpi = std::getenv("WANDELWERK_TEST_DPI");
    return dpi != nullptr ? std::atoi(dpi) : 96;
}

int Scaled(int pixels) {
    return ::MulDiv(pixels, ExpectedDpi(), 96);
}

// A bitmap of width x height pixels of 32 bits, top row first, whose pixels lie at bits.
HBITMAP PixelBitmap(HDC dc, int width, int height, void*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// What a window's device context shows, width x height pixels from its top-left corner.
std::vector<std::uint32_t> Capture(HWND window, int width, int height) {
    HDC source = ::GetDC(window);
    HDC copy = ::CreateCompatibleDC(source);
    void* bits = nullptr;
    HBITMAP bitmap = PixelBitmap(copy, width, height, bits);
    HGDIOBJ old = ::SelectObject(copy, bitmap);
    ::BitBlt(copy, 0, 0, width, height, source, 0, 0, SRCCOPY);
    ::GdiFlush();
    std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                      static_cast<const std::uint32_t*>(bits) + width * height);
    for (std::uint32_t& pixel : pixels) {
        pixel &= 0x00FFFFFF;
    }
    ::SelectObject(copy, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(copy);
    ::ReleaseDC(window, source);
    return pixels;
}

class WindowsScaleTest : public testing::Test {
protected:
    void SetUp() override {
        int argc = 0;
        Application->Initialize(argc, nullptr);
        Application->CreateForm(Form1, Form1Layout(), Form1Class());
        HandleAllMessages();
    }
    void TearDown() override { Application->Shutdown(); }
};

TEST_F(WindowsScaleTest, TheWindowTakesTheScreensScale) {
    HWND window = Form1->Widget();
    ASSERT_EQ(static_cast<int>(::GetDpiForWindow(window)), ExpectedDpi())
        << "the program is not aware of the screen's scale, or the prefix has another";
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, Scaled(638));
    EXPECT_EQ(client.bottom, Scaled(408));
    // The program still counts in 96-dpi pixels.
    EXPECT_EQ(Form1->ClientWidth(), 638);
    EXPECT_EQ(Form1->ClientHeight(), 408);

    // At 184, 168 scaled, moved no further than into the work area where it does not fit.
    RECT outer{};
    ::GetWindowRect(window, &outer);
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const long width = outer.right - outer.left, height = outer.bottom - outer.top;
    EXPECT_EQ(outer.left, std::max(work.left, std::min<long>(Scaled(184), work.right - width)));
    EXPECT_EQ(outer.top, std::max(work.top, std::min<long>(Scaled(168), work.bottom - height)));
}

// Every control where the layout puts it, as large as it says, each edge scaled: the
// auto-sized labels too, whose height is their font's line.
void ExpectEveryControlWhereTheLayoutPutsIt() {
    for (const TControlDescription& entry : Form1Layout().Controls) {
        if (entry.Kind == TControlKind::OpenDialog) {
            continue;
        }
        SCOPED_TRACE(entry.Name);
        auto* control = Form1->FindControl<TControl>(entry.Name);
        ASSERT_NE(control, nullptr);
        const RECT place = PlaceInParent(control->Widget());
        EXPECT_EQ(place.left, Scaled(entry.Left));
        EXPECT_EQ(place.top, Scaled(entry.Top));
        EXPECT_EQ(place.right, Scaled(entry.Left + entry.Width));
        EXPECT_EQ(place.bottom, Scaled(entry.Top + entry.Height));
        EXPECT_EQ(control->Width(), entry.Width);
        EXPECT_EQ(control->Height(), entry.Height);
    }
}

TEST_F(WindowsScaleTest, EveryControlLiesWhereTheLayoutPutsIt) {
    ExpectEveryControlWhereTheLayoutPutsIt();
}

// Moved to a monitor of another scale, Windows tells the window the new scale and where to
// go. Wine has one scale for all monitors, so the scale stays; the window goes where it was
// told and every control is laid out anew as before, the pictures loaded again.
TEST_F(WindowsScaleTest, ToldOfAScaleChangeItIsLaidOutAnewWhereWindowsSuggests) {
    HWND window = Form1->Widget();
    RECT outer{};
    ::GetWindowRect(window, &outer);
    RECT suggested{100, 80, 100 + outer.right - outer.left, 80 + outer.bottom - outer.top};
    ::SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(ExpectedDpi(), ExpectedDpi()),
                   reinterpret_cast<LPARAM>(&suggested));
    ::GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 80);
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, Scaled(638));
    EXPECT_EQ(client.bottom, Scaled(408));
    ExpectEveryControlWhereTheLayoutPutsIt();
    EXPECT_EQ(Form1->Image1->PictureWidth(), 603);
    EXPECT_EQ(Form1->Image2->PictureWidth(), 416);
}

// A scale change reaches every window the form has from the moment each is made: also an
// image that has no picture yet, and one whose window went with its parent while the object
// lives on (the form destroys a panel before the images in it).
TEST_F(WindowsScaleTest, AScaleChangeBeforeThePictureOrAfterTheWindowDoesNothingWrong) {
    HWND form = Form1->Widget();
    auto tellScale = [form] {
        RECT outer{};
        ::GetWindowRect(form, &outer);
        ::SendMessageA(form, WM_DPICHANGED, MAKEWPARAM(ExpectedDpi(), ExpectedDpi()),
                       reinterpret_cast<LPARAM>(&outer));
    };
    TImage early(Form1);
    early.SetBounds(8, 8, 20, 10);
    early.SetAutoSize(true);
    tellScale();
    EXPECT_EQ(early.PictureWidth(), 0);
    EXPECT_EQ(early.Width(), 20);
    early.LoadPictureResource(":/pictures/background.jpg");
    tellScale();
    EXPECT_EQ(early.PictureWidth(), 603);
    EXPECT_EQ(early.Width(), 603);
    EXPECT_EQ(PlaceInParent(early.Widget()).right, Scaled(8 + 603));

    TImage& orphan = *Form1->Image2;
    ::DestroyWindow(Form1->Panel1->Widget());
    ASSERT_FALSE(::IsWindow(orphan.Widget()));
    orphan.SetAutoSize(true);
    orphan.LoadPictureResource(":/pictures/status.jpg");
    tellScale();
    EXPECT_EQ(orphan.PictureWidth(), 0);
    EXPECT_EQ(Form1->Image1->PictureWidth(), 603) << "the others are laid out anew";
}

// The START cell, centred on the button at 42, 128, inside the button's frame: from 150 % on
// each of its device pixels is one of the twice-resolution strip's around its place, pixel
// for pixel at 200 %; below that the strip itself.
TEST_F(WindowsScaleTest, StartIsDrawnFromTheStripForTheScale) {
    const bool sharp = ExpectedDpi() * 2 >= 96 * 3;
    const Picture strip = LoadPicture(sharp ? ":/pictures/start@2x.bmp" : ":/pictures/start.bmp");
    const int density = sharp ? 2 : 1;
    HWND button = Form1->SpeedButton1->Widget();
    Settle(Form1->Widget());
    const int left = Scaled(42 - 40), width = Scaled(42 - 40 + 204) - left;
    // The frame's two bottom rows lie over the cell's last row.
    const int height = Scaled(71);
    RECT client{};
    ::GetClientRect(button, &client);
    const std::vector<std::uint32_t> shown = Capture(button, client.right, client.bottom);
    const int cellPixels = 204 * density;
    const std::uint32_t transparent = strip.At(0, strip.height - 1);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel =
                shown[static_cast<std::size_t>(y * client.right + left + x)];
            // The strip's pixels nearest to the device pixel's place.
            const int sourceX = x * cellPixels / width, sourceY = y * strip.height / Scaled(74);
            bool found = false;
            for (int dy = 0; dy <= 1 && !found; ++dy) {
                for (int dx = 0; dx <= 1 && !found; ++dx) {
                    const int sx = std::min(sourceX + dx, cellPixels - 1);
                    const int sy = std::min(sourceY + dy, strip.height - 1);
                    const std::uint32_t want = strip.At(sx, sy);
                    // Where the strip lets the face through, the face or the frame shows.
                    found = want == pixel || want == transparent;
                }
            }
            wrong += found ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << width * height << " pixels";
}

// The background picture where nothing covers it, its top 100 rows: pixel for pixel from the
// picture at 96 dpi and from its twice-resolution version at 192.
TEST_F(WindowsScaleTest, TheBackgroundIsShownPixelForPixelAtWholeScales) {
    if (ExpectedDpi() % 96 != 0) {
        GTEST_SKIP() << "drawn scaled at " << ExpectedDpi() << " dpi";
    }
    const int density = ExpectedDpi() / 96;
    const Picture picture =
        LoadPicture(density == 2 ? ":/pictures/background@2x.jpg" : ":/pictures/background.jpg");
    Settle(Form1->Widget());
    const int width = 603 * density, rows = 100 * density;
    const std::vector<std::uint32_t> shown = Capture(Form1->Image1->Widget(), width, rows);
    int wrong = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            wrong += shown[static_cast<std::size_t>(y * width + x)] == picture.At(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << width * rows << " pixels";
}

// The box of the ink that "danke" leaves when drawn in font, black on white.
SIZE InkBox(HFONT font) {
    const int width = 400, height = 120;
    HDC dc = ::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = PixelBitmap(dc, width, height, bits);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT all{0, 0, width, height};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutA(dc, 10, 10, "danke", 5);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixels[y * width + x] & 0x00FFFFFF) != 0x00FFFFFF) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return right < 0 ? SIZE{0, 0} : SIZE{right - left + 1, bottom - top + 1};
}

// The ink box of "danke" in each font of the layout at 96 dpi. It cannot be measured at another
// scale: there the system carries another set of the bitmap face, drawn larger for the same
// height (MS Sans Serif -11 gives 36x10 in the 144- and 192-dpi prefixes). The 96-dpi run
// checks these figures against the font itself.
struct DesignBox {
    const char* face;
    int height;
    SIZE box;
};
const DesignBox DesignBoxes[] = {{"MS Sans Serif", -11, {29, 9}}};

// The text of every button, field and status line (a memo) grows with the window: its glyphs
// are as large as the layout's font draws them at 96 dpi, scaled, to within an eighth (an
// outline face rounds otherwise than a bitmap one), and at 96 dpi exactly so.
TEST_F(WindowsScaleTest, EveryTextIsDrawnAtTheScreensScale) {
    const TFormDescription layout = Form1Layout();
    for (const TControlDescription& entry : layout.Controls) {
        if (entry.Kind != TControlKind::Button && entry.Kind != TControlKind::Edit &&
            entry.Kind != TControlKind::Memo) {
            continue;
        }
        SCOPED_TRACE(entry.Name);
        const TFont& font = entry.Font.value_or(layout.Font);
        const auto design =
            std::find_if(std::begin(DesignBoxes), std::end(DesignBoxes), [&](const DesignBox& row) {
                return font.Name == row.face && font.Height == row.height;
            });
        ASSERT_NE(design, std::end(DesignBoxes))
            << "no 96-dpi figure for " << font.Name << " " << font.Height;
        const SIZE atBase = design->box;
        auto* control = Form1->FindControl<TControl>(entry.Name);
        ASSERT_NE(control, nullptr);
        auto shownFont =
            reinterpret_cast<HFONT>(::SendMessageA(control->Widget(), WM_GETFONT, 0, 0));
        ASSERT_NE(shownFont, nullptr);
        const SIZE shown = InkBox(shownFont);
        const int width = Scaled(atBase.cx), height = Scaled(atBase.cy);
        EXPECT_NEAR(shown.cx, width, width / 8) << shown.cx << "x" << shown.cy << " against "
                                                << atBase.cx << "x" << atBase.cy << " at 96 dpi";
        EXPECT_NEAR(shown.cy, height, height / 8) << shown.cx << "x" << shown.cy << " against "
                                                  << atBase.cx << "x" << atBase.cy << " at 96 dpi";
        if (ExpectedDpi() == 96) {
            HFONT measured =
                ::CreateFontA(font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, font.Name.c_str());
            const SIZE real = InkBox(measured);
            ::DeleteObject(measured);
            EXPECT_EQ(real.cx, atBase.cx) << "the 96-dpi figure is not the font's";
            EXPECT_EQ(real.cy, atBase.cy) << "the 96-dpi figure is not the font's";
            EXPECT_EQ(shown.cx, atBase.cx);
            EXPECT_EQ(shown.cy, atBase.cy);
        }
    }
}

// The test prefixes carry the fonts Windows draws its frames and dialogs with, so that the
// window looks as on Windows: the close box's glyph, the dialog's and the window's text.
TEST(WindowsFontsTest, TheFontsOfWindowsAreThere) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    for (const char* name : {"Marlett", "MS Sans Serif", "Tahoma"}) {
        SCOPED_TRACE(name);
        HFONT font = ::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, name);
        HGDIOBJ old = ::SelectObject(dc, font);
        char face[LF_FACESIZE] = {};
        ::GetTextFaceA(dc, LF_FACESIZE, face);
        EXPECT_STREQ(face, name);
        ::SelectObject(dc, old);
        ::DeleteObject(font);
    }
    ::DeleteDC(dc);
}

} // namespace
