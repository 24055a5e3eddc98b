#pragma once

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <string>

// A raised panel with a one-pixel bevel and its caption drawn at its centre.
class TPanel : public TControl {
public:
    explicit TPanel(TControl* parent);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void SetText(const std::string& text) override { SetCaption(text); }
    void SetColor(TColor color) override;
    void SetFont(const TFont& font) override;

private:
    std::string caption_;
};
