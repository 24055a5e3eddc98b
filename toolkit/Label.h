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
    void SetFont(const TFont& font);
    void SetColor(TColor color);
    // On (the default): the label takes the size of its text.
    void SetAutoSize(bool autoSize);

private:
    void FitText();
    std::string caption_;
    bool autoSize_ = true;
};
