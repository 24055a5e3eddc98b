#pragma once

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <string>

// A multi-line, word-wrapping, editable text box with a border and no scroll bars.
// Text is bytes in the locale's encoding.
class TMemo : public TControl {
public:
    explicit TMemo(TControl* parent);

    std::string Text() const;
    void SetText(const std::string& text) override;
    void SetFont(const TFont& font) override;
    void SetColor(TColor color) override;
    // On: a vertical scroll bar appears while the text is longer than the box shows.
    void SetScrollWhenFull(bool scroll);

    // Lays out a text that SetText has not shown yet; a hidden box keeps it back.
    void ApplyPendingText();
    // A hidden box holds no text of its own, so that assistive technology, which also
    // reads hidden boxes, finds nothing in it; Text() still gives the text.
    void HoldTextWhileHidden();

private:
    // Laying out a text costs far more than the text is worth while nobody can see it, so
    // SetText keeps it until the box is next painted or used, or a frame's time has passed.
    std::string pendingText_;
    bool hasPendingText_ = false;
};
