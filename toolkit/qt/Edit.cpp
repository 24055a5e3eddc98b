/*
 * Backs the single-line box with a QLineEdit, converting its text between the locale's bytes and
 * Qt's Unicode.
 */
#include "toolkit/Edit.h"

#include "toolkit/qt/QtSupport.h"

#include <QLineEdit>
#include <limits>

namespace {
QLineEdit* EditOf(QWidget* widget) {
    return static_cast<QLineEdit*>(widget);
}
} // namespace

TEdit::TEdit(TControl* parent) : TControl(new QLineEdit(parent->Widget()), parent) {
    // QLineEdit stops at 32767 characters by default and would cut off a longer text.
    EditOf(Widget())->setMaxLength(std::numeric_limits<int>::max());
}

std::string TEdit::Text() const {
    return ToLocale(EditOf(Widget())->text());
}

void TEdit::SetText(const std::string& text) {
    EditOf(Widget())->setText(FromLocale(text));
}

void TEdit::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::Text, font.Color);
}
