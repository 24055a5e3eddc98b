#pragma once

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <string>

// A push button; never the default or cancel button of its window.
class TButton : public TControl {
public:
    explicit TButton(TControl* parent);

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    void SetText(const std::string& text) override { SetCaption(text); }
    void SetFont(const TFont& font) override;

    TNotifyEvent OnClick;
};
