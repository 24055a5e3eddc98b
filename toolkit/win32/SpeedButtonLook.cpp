/*
 * Renders the face of a picture button into a Picture in memory, without touching a window.
 * RenderSpeedButton fills the face, draws the frame and then lays the glyph cell over it;
 * ChooseCell and LooksPressed derive cell and frame from the same state. Positions are worked out
 * in 96-dpi pixels, and Canvas turns them into device pixels and clips what falls outside.
 */
#include "toolkit/win32/SpeedButtonLook.h"

#include "toolkit/Graphics.h"
#include "toolkit/win32/Dpi.h"

#include <algorithm>

// The order of the tests is the precedence: disabled wins over held down, and held down over a
// press in progress.
int ChooseCell(const SpeedButtonState& state, bool enabled) {
    int cell = UpCell;
    if (!enabled) {
        cell = DisabledCell;
    } else if (state.down) {
        cell = HeldDownCell;
    } else if (state.pressed && state.over) {
        cell = DownCell;
    }
    // A strip with two cells has no HeldDownCell: 3 is not below 2, so the up cell is shown. A
    // count of zero or less is taken as one.
    return cell < std::max(1, state.numGlyphs) ? cell : UpCell;
}

bool LooksPressed(const SpeedButtonState& state) {
    // Whether the button is enabled plays no part: a disabled button that is held down keeps its
    // pressed frame.
    return (state.pressed && state.over) || state.down;
}

namespace {

// A face in device pixels, drawn on in 96-dpi pixels: each of those covers the device
// pixels between its scaled edges.
class Canvas {
public:
    Canvas(Picture& picture, int dpi) : picture_(picture), dpi_(dpi) {}
    int Device(int logical) const { return win32::ToDevice(logical, dpi_); }
    void SetDevice(int x, int y, std::uint32_t colour) {
        // Clips quietly. A cell larger than the face and the frame of a tiny face both produce
        // positions outside the picture.
        if (x >= 0 && y >= 0 && x < picture_.width && y < picture_.height) {
            picture_.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_.width) +
                            static_cast<std::size_t>(x)] = colour;
        }
    }
    void Set(int x, int y, std::uint32_t colour) {
        // The end of one logical pixel is the start of the next, so neighbours leave no gap and do
        // not overlap. At 192 dpi, logical row 3 covers the device rows 6 and 7.
        for (int deviceY = Device(y); deviceY < Device(y + 1); ++deviceY) {
            for (int deviceX = Device(x); deviceX < Device(x + 1); ++deviceX) {
                SetDevice(deviceX, deviceY, colour);
            }
        }
    }
    // Both ends are included. With x1 below x0 nothing is drawn, which happens to the inner shadow
    // of a very narrow face.
    void Row(int x0, int x1, int y, std::uint32_t colour) {
        for (int x = x0; x <= x1; ++x) {
            Set(x, y, colour);
        }
    }
    void Column(int x, int y0, int y1, std::uint32_t colour) {
        for (int y = y0; y <= y1; ++y) {
            Set(x, y, colour);
        }
    }
    // Top and left edges in one colour, then bottom and right in the other, which take the
    // two corners they share with the first.
    void Edge(int left, int top, int right, int bottom, std::uint32_t topLeft,
              std::uint32_t bottomRight) {
        Row(left, right, top, topLeft);
        Column(left, top, bottom, topLeft);
        Row(left, right, bottom, bottomRight);
        Column(right, top, bottom, bottomRight);
    }

private:
    Picture& picture_;
    int dpi_;
};

void DrawFrame(Canvas& canvas, int width, int height, bool pressed) {
    const int right = width - 1, bottom = height - 1;
    if (pressed) {
        canvas.Edge(0, 0, right, bottom, clBtnShadow, clBtnHighlight);
        return;
    }
    // The raised frame has a second, inner line at the bottom and right. At width 10 the black
    // edge is column 9 and the shadow column 8.
    canvas.Edge(0, 0, right, bottom, clBtnHighlight, clBlack);
    canvas.Row(1, right - 1, bottom - 1, clBtnShadow);
    canvas.Column(right - 1, 1, bottom - 1, clBtnShadow);
}

// The cell is placed in 96-dpi pixels; each device pixel of its place shows the nearest
// pixel of the strip, which is its own one where the strip's density matches the dpi.
void DrawCell(Canvas& canvas, const SpeedButtonState& state, int cell, int width, int height,
              bool pressed) {
    const int numGlyphs = std::max(1, state.numGlyphs);
    const int density = std::max(1, state.strip.density);
    // A strip of 128 x 32 pixels with four cells and density 2 gives cellPixels 32 and a cell of
    // 16 x 16 logical pixels.
    const int cellPixels = state.strip.width / numGlyphs;
    const int cellWidth = cellPixels / density;
    const int cellHeight = state.strip.height / density;
    // Reached when the strip has fewer pixels across than cells, for instance.
    if (cellWidth <= 0 || cellHeight <= 0) {
        return;
    }
    const int shift = pressed ? 1 : 0;
    // At width 25, a 16-pixel cell starts at 4, pressed at 5. A cell wider than the face gets a
    // negative start and is clipped.
    const int originX = (width - cellWidth) / 2 + shift;
    const int originY = (height - cellHeight) / 2 + shift;
    const int left = canvas.Device(originX), top = canvas.Device(originY);
    // The size is the distance between the two scaled edges, so the cell fits the same device grid
    // as the frame.
    const int deviceWidth = canvas.Device(originX + cellWidth) - left;
    const int deviceHeight = canvas.Device(originY + cellHeight) - top;
    const int cellLeft = cell * cellPixels;
    const bool keyed = cell != DisabledCell;
    // Taken from the chosen cell itself, so cells of one strip may have different background
    // colours.
    const std::uint32_t transparent = state.strip.At(cellLeft, state.strip.height - 1);
    for (int y = 0; y < deviceHeight; ++y) {
        // Since y stays below deviceHeight, the result stays below the strip's height. With 16
        // rows shown on 24, row 23 reads row 15.
        const int sourceY = y * state.strip.height / deviceHeight;
        for (int x = 0; x < deviceWidth; ++x) {
            const std::uint32_t pixel =
                state.strip.At(cellLeft + x * cellPixels / deviceWidth, sourceY);
            if (!keyed || pixel != transparent) {
                canvas.SetDevice(left + x, top + y, pixel);
            }
        }
    }
}

} // namespace

Picture RenderSpeedButton(const SpeedButtonState& state, bool enabled, int width, int height,
                          int dpi) {
    // A negative size becomes an empty face; drawing on it is then clipped away entirely.
    width = std::max(0, width);
    height = std::max(0, height);
    Picture face;
    face.width = win32::ToDevice(width, dpi);
    face.height = win32::ToDevice(height, dpi);
    face.pixels.assign(static_cast<std::size_t>(face.width) * static_cast<std::size_t>(face.height),
                       clBtnFace);
    Canvas canvas(face, dpi);
    const bool pressed = LooksPressed(state);
    // The frame comes first, so an oversized cell covers it.
    DrawFrame(canvas, width, height, pressed);
    if (!state.strip.Empty()) {
        DrawCell(canvas, state, ChooseCell(state, enabled), width, height, pressed);
    }
    return face;
}
