#pragma once

#include "toolkit/win32/Pictures.h"

#include <functional>

// What a picture button shows and how it answers the mouse.
struct SpeedButtonState {
    // The strip of glyph cells side by side: up, disabled, down, held down; at twice the
    // resolution on a dense screen.
    Picture strip;
    int numGlyphs = 1;
    // 0: no group. A grouped button stays down after a click until another of its group is.
    int groupIndex = 0;
    // Held down as a member of a group.
    bool down = false;
    // The left mouse button went down on the button and is not released yet.
    bool pressed = false;
    // While pressed: the pointer is over the button.
    bool over = false;
    std::function<void()> onClick;
};

enum GlyphCell { UpCell = 0, DisabledCell = 1, DownCell = 2, HeldDownCell = 3 };

// The cell the button shows in its state; the up cell when the strip has no such cell.
int ChooseCell(const SpeedButtonState& state, bool enabled);
// Whether the frame is drawn pressed and the cell shifted one pixel right and down.
bool LooksPressed(const SpeedButtonState& state);
// The whole button face of width x height 96-dpi pixels, in device pixels at dpi: the frame,
// and the chosen cell centred on it, in which pixels of the cell's bottom-left colour let the
// face through (not in the disabled cell).
Picture RenderSpeedButton(const SpeedButtonState& state, bool enabled, int width, int height,
                          int dpi = 96);
