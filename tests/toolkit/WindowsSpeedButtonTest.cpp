// The picture button on Windows: which cell of the strip it shows, the one-pixel shift and
// the pressed frame, the transparent colour, and clicks only on release over the button,
// read back from a real window's pixels.

#include "WindowsTestWindows.h"
#include "toolkit/Graphics.h"
#include "toolkit/win32/SpeedButtonLook.h"
#include "toolkit/win32/SpeedButtonWindow.h"

#include <gtest/gtest.h>

namespace {

// Four cells of 6 x 4, each of its own colour, with the transparent colour in the
// bottom-left corner and once more at the top right of each cell.
constexpr int CellWidth = 6, CellHeight = 4;
constexpr std::uint32_t CellColours[] = {0xC00000, 0x909090, 0x0000C0, 0xC0C000};
constexpr std::uint32_t Key = 0xFF00FF;

Picture Strip(int cells) {
    Picture strip;
    strip.width = CellWidth * cells;
    strip.height = CellHeight;
    strip.pixels.resize(static_cast<std::size_t>(strip.width * strip.height));
    for (int y = 0; y < CellHeight; ++y) {
        for (int x = 0; x < strip.width; ++x) {
            const int inCell = x % CellWidth;
            const bool key =
                (inCell == 0 && y == CellHeight - 1) || (inCell == CellWidth - 1 && y == 0);
            strip.pixels[y * strip.width + x] = key ? Key : CellColours[x / CellWidth];
        }
    }
    return strip;
}

// The button is 12 x 10: an unshifted cell starts at 3, 3.
constexpr int ButtonWidth = 12, ButtonHeight = 10, CellOrigin = 3;

// What a look must show, read through a function that gives the pixel at x, y.
void ExpectLook(const std::function<std::uint32_t(int, int)>& pixel, int cell, bool pressed,
                bool keyed) {
    const int shift = pressed ? 1 : 0;
    const int left = CellOrigin + shift, top = CellOrigin + shift;
    EXPECT_EQ(pixel(left + 2, top + 1), CellColours[cell]) << "cell";
    EXPECT_EQ(pixel(left, top + CellHeight - 1), keyed ? std::uint32_t{clBtnFace} : Key)
        << "bottom-left corner";
    EXPECT_EQ(pixel(left + CellWidth - 1, top), keyed ? std::uint32_t{clBtnFace} : Key)
        << "key colour inside";
    EXPECT_EQ(pixel(left + CellWidth, top + 1), std::uint32_t{clBtnFace}) << "right of the cell";
    EXPECT_EQ(pixel(left - 1, top + 1), std::uint32_t{clBtnFace}) << "left of the cell";
    EXPECT_EQ(pixel(0, 0), std::uint32_t{pressed ? clBtnShadow : clBtnHighlight}) << "frame";
    EXPECT_EQ(pixel(ButtonWidth - 1, ButtonHeight - 1),
              std::uint32_t{pressed ? clBtnHighlight : clBlack})
        << "frame";
}

} // namespace

TEST(WindowsSpeedButtonLookTest, EachStateShowsItsCell) {
    struct Case {
        const char* state;
        bool enabled, down, pressed, over;
        int cells;
        int cell;
        bool pressedLook;
    };
    const Case cases[] = {
        {"up", true, false, false, false, 4, UpCell, false},
        {"pressed, pointer over", true, false, true, true, 4, DownCell, true},
        {"pressed, pointer off", true, false, true, false, 4, UpCell, false},
        {"disabled", false, false, false, false, 4, DisabledCell, false},
        {"disabled and pressed", false, false, true, true, 4, DisabledCell, true},
        {"held down in a group", true, true, false, false, 4, HeldDownCell, true},
        {"disabled, strip of one cell", false, false, false, false, 1, UpCell, false},
        {"pressed, strip of two cells", true, false, true, true, 2, UpCell, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SpeedButtonState state;
        state.strip = Strip(c.cells);
        state.numGlyphs = c.cells;
        state.down = c.down;
        state.pressed = c.pressed;
        state.over = c.over;
        EXPECT_EQ(ChooseCell(state, c.enabled), c.cell);
        const Picture face = RenderSpeedButton(state, c.enabled, ButtonWidth, ButtonHeight);
        ExpectLook([&face](int x, int y) { return face.At(x, y); }, c.cell, c.pressedLook,
                   c.cell != DisabledCell);
    }
}

TEST(WindowsSpeedButtonLookTest, CellLargerThanTheButtonIsCutAtItsEdges) {
    SpeedButtonState state;
    state.strip = Strip(4);
    state.numGlyphs = 4;
    // The START button is a pixel lower than its cells; the cell keeps its top row there.
    const Picture face = RenderSpeedButton(state, true, 8, 3);
    EXPECT_EQ(face.pixels.size(), 24u);
    EXPECT_EQ(face.At(2, 0), CellColours[UpCell]);
}

class WindowsSpeedButtonWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        button_ = CreateSpeedButtonWindow(parent_.Handle());
        ASSERT_NE(button_, nullptr);
        const Picture strip = Strip(4);
        SpeedButtonState& state = SpeedButtonStateOf(button_);
        state.strip =
            DecodePicture(BmpBytes(strip.width, strip.height, strip.pixels.data()), "Streifen");
        state.numGlyphs = 4;
        state.onClick = [this] { ++clicks_; };
        SetWindowPos(button_, nullptr, Left, Top, ButtonWidth, ButtonHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        Settle(parent_.Handle());
    }
    void TearDown() override { DestroyWindow(button_); }

    void Send(UINT message, int x, int y) {
        SendMessageA(button_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
        Settle(parent_.Handle());
    }
    void ExpectShown(int cell, bool pressed) {
        ExpectLook([this](int x, int y) { return ShownPixel(parent_.Handle(), Left + x, Top + y); },
                   cell, pressed, cell != DisabledCell);
    }

    static constexpr int Left = 10, Top = 10;
    TestWindow parent_{40, 30, 0x008080};
    HWND button_ = nullptr;
    int clicks_ = 0;
};

TEST_F(WindowsSpeedButtonWindowTest, ClickComesOnlyOnReleaseOverTheButton) {
    struct Step {
        const char* what;
        UINT message;
        int x, y;
        int cell;
        bool pressed;
        int clicks;
    };
    const Step steps[] = {
        {"press", WM_LBUTTONDOWN, 5, 5, DownCell, true, 0},
        {"pointer off", WM_MOUSEMOVE, 30, 5, UpCell, false, 0},
        {"pointer back", WM_MOUSEMOVE, 5, 5, DownCell, true, 0},
        {"pointer off again", WM_MOUSEMOVE, -3, 5, UpCell, false, 0},
        {"release outside", WM_LBUTTONUP, -3, 5, UpCell, false, 0},
        {"move after the release", WM_MOUSEMOVE, 5, 5, UpCell, false, 0},
        {"press again", WM_LBUTTONDOWN, 5, 5, DownCell, true, 0},
        {"release over it", WM_LBUTTONUP, 6, 6, UpCell, false, 1},
        {"release without a press", WM_LBUTTONUP, 6, 6, UpCell, false, 1},
    };
    ExpectShown(UpCell, false);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Send(step.message, step.x, step.y);
        ExpectShown(step.cell, step.pressed);
        EXPECT_EQ(clicks_, step.clicks);
    }
    EXPECT_NE(GetFocus(), button_);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowsSpeedButtonWindowTest, DisabledShowsTheGreyCellUnkeyed) {
    EnableWindow(button_, FALSE);
    Settle(parent_.Handle());
    ExpectShown(DisabledCell, false);
    EnableWindow(button_, TRUE);
    Settle(parent_.Handle());
    ExpectShown(UpCell, false);
}

TEST_F(WindowsSpeedButtonWindowTest, GroupedButtonStaysDownUntilAnotherOfItsGroupIs) {
    HWND other = CreateSpeedButtonWindow(parent_.Handle());
    SpeedButtonStateOf(other).groupIndex = 1;
    SpeedButtonStateOf(other).down = true;
    SpeedButtonStateOf(button_).groupIndex = 1;
    Send(WM_LBUTTONDOWN, 5, 5);
    Send(WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(clicks_, 1);
    EXPECT_TRUE(SpeedButtonStateOf(button_).down);
    EXPECT_FALSE(SpeedButtonStateOf(other).down);
    ExpectShown(HeldDownCell, true);
    DestroyWindow(other);
}

// A window that takes the mouse in the middle of a press (a message box, a menu) ends the
// press: the button looks up again, and the release that follows clicks nothing.
TEST_F(WindowsSpeedButtonWindowTest, PressLostToAnotherWindowGivesNoClick) {
    Send(WM_LBUTTONDOWN, 5, 5);
    ExpectShown(DownCell, true);
    SetCapture(parent_.Handle());
    Settle(parent_.Handle());
    ExpectShown(UpCell, false);
    ReleaseCapture();
    Send(WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(clicks_, 0);
}

// START's strip on its 209 x 73 button: a 204 x 74 cell, two pixels from the left edge and
// none from the top, three and one when pressed.
TEST(WindowsSpeedButtonLookTest, StartStripSitsOnItsButton) {
    SpeedButtonState state;
    state.strip = LoadPicture(":/pictures/start.bmp");
    state.numGlyphs = 4;
    const Picture up = RenderSpeedButton(state, true, 209, 73);
    state.pressed = state.over = true;
    const Picture down = RenderSpeedButton(state, true, 209, 73);
    const std::uint32_t upKey = state.strip.At(0, 73), downKey = state.strip.At(2 * 204, 73);
    for (int y = 2; y < 70; ++y) {
        for (int x = 2; x < 200; ++x) {
            const std::uint32_t upPixel = state.strip.At(x, y);
            const std::uint32_t downPixel = state.strip.At(2 * 204 + x, y);
            ASSERT_EQ(up.At(2 + x, y), upPixel == upKey ? std::uint32_t{clBtnFace} : upPixel)
                << x << "," << y;
            ASSERT_EQ(down.At(3 + x, 1 + y),
                      downPixel == downKey ? std::uint32_t{clBtnFace} : downPixel)
                << x << "," << y;
        }
    }
    EXPECT_EQ(down.At(2, 37), std::uint32_t{clBtnFace});
}
