#include "toolkit/Button.h"

#include "toolkit/qt/QtSupport.h"

#include <QPushButton>

namespace {
QPushButton* ButtonOf(QWidget* widget) {
    return static_cast<QPushButton*>(widget);
}
} // namespace

TButton::TButton(TControl* parent) : TControl(new QPushButton(parent->Widget()), parent) {
    QPushButton* button = ButtonOf(Widget());
    button->setAutoDefault(false);
    button->setDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { CallHandler(OnClick, this); });
}

std::string TButton::Caption() const {
    return ToUtf8(ButtonOf(Widget())->text());
}

void TButton::SetCaption(const std::string& caption) {
    ButtonOf(Widget())->setText(FromUtf8(caption));
}

void TButton::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::ButtonText, font.Color);
}
