#pragma once

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <string>

// A single-line edit field without a length limit. Text is bytes in the locale's encoding.
class TEdit : public TControl {
public:
    explicit TEdit(TControl* parent);

    std::string Text() const;
    void SetText(const std::string& text) override;
    void SetFont(const TFont& font) override;
};
