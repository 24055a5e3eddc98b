/*
 * Puts a picture button's properties into the SpeedButtonState that belongs to its window and
 * reads them back from there, keeping no second copy. Setters that change the look then ask for a
 * repaint, which picks the new values up. A click travels the other way: the window calls onClick,
 * which runs OnClick through the application.
 */
#include "toolkit/SpeedButton.h"

#include "toolkit/Application.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/SpeedButtonWindow.h"
#include "toolkit/win32/WindowState.h"

#include <algorithm>

TSpeedButton::TSpeedButton(TControl* parent)
    : TControl(CreateSpeedButtonWindow(parent->Widget()), parent) {
    SpeedButtonStateOf(Widget()).onClick = [this] {
        Application->Dispatch([this] {
            // Read at the click, so a handler assigned or removed after construction counts.
            if (OnClick) {
                OnClick(this);
            }
        });
    };
}

// At another dpi the strip is chosen anew: the sharper one from 150 % on.
void TSpeedButton::LoadGlyphResource(const std::string& resourcePath) {
    HWND window = Widget();
    SpeedButtonStateOf(window).strip = LoadPictureForDpi(resourcePath, win32::DpiOf(window));
    win32::StateOf(window).rescale = [window, resourcePath] {
        SpeedButtonStateOf(window).strip = LoadPictureForDpi(resourcePath, win32::DpiOf(window));
    };
    RefreshSpeedButton(window);
}

void TSpeedButton::SetGlyph(const std::string& bmpBytes) {
    SpeedButtonStateOf(Widget()).strip = DecodePicture(bmpBytes, "Schaltflächenbild");
    // Drops the reload that a resource strip left behind, which would replace this picture at the
    // next rescale.
    win32::StateOf(Widget()).rescale = {};
    RefreshSpeedButton(Widget());
}

void TSpeedButton::SetNumGlyphs(int count) {
    SpeedButtonStateOf(Widget()).numGlyphs = std::max(1, count);
    RefreshSpeedButton(Widget());
}
int TSpeedButton::NumGlyphs() const {
    return SpeedButtonStateOf(Widget()).numGlyphs;
}

void TSpeedButton::SetGroupIndex(int index) {
    SpeedButtonStateOf(Widget()).groupIndex = index;
}
int TSpeedButton::GroupIndex() const {
    return SpeedButtonStateOf(Widget()).groupIndex;
}

void TSpeedButton::SetDown(bool down) {
    // Only a grouped button can stay down: SetDown(true) at group index 0 stores false.
    SpeedButtonStateOf(Widget()).down = down && GroupIndex() != 0;
    RefreshSpeedButton(Widget());
}

bool TSpeedButton::Down() const {
    return SpeedButtonStateOf(Widget()).down;
}
