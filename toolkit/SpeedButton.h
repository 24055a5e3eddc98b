#pragma once

#include "toolkit/Control.h"

#include <string>

// A picture button drawn from a strip of glyph cells: up, disabled, down, held down.
// It takes no focus; the click comes on release over the button.
class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TControl* parent);

    void LoadGlyphResource(const std::string& resourcePath);
    // The strip as BMP bytes.
    void SetGlyph(const std::string& bmpBytes);
    void SetNumGlyphs(int count);
    int NumGlyphs() const;
    // 0: no group. A grouped button stays down after a click until another of its group is.
    void SetGroupIndex(int index);
    int GroupIndex() const;
    void SetDown(bool down);
    bool Down() const;
    // Kept for the layout; no hint text is ever set, so nothing shows.
    void SetShowHint(bool showHint) { showHint_ = showHint; }
    bool ShowHint() const { return showHint_; }

    TNotifyEvent OnClick;

private:
    bool showHint_ = false;
};
