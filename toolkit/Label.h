#pragma once

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <string>

// A one-line text; transparent unless SetColor gives it an opaque background.
class TLabel : public TControl {
public:
    explicit TLabel(TControl* parent);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetText(const std::string& text) override { SetCaption(text); }
    void SetFont(const TFont& font) override;
    void SetColor(TColor color) override;
    // On (the default): the label takes the size of its text.
    void SetAutoSize(bool autoSize) override;

private:
    void FitText();
    std::string caption_;
    bool autoSize_ = true;
};
