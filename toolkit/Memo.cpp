/*
 * Backs the multi-line box with a QPlainTextEdit, created under the parent's widget and set to
 * wrap long lines. Text and SetText convert between the locale's bytes and Qt's Unicode; colours
 * go through the widget's palette.
 */
#include "toolkit/Memo.h"

#include "toolkit/QtSupport.h"

#include <QPlainTextEdit>

namespace {
QPlainTextEdit* MemoOf(QWidget* widget) {
    return static_cast<QPlainTextEdit*>(widget);
}
} // namespace

TMemo::TMemo(TControl* parent) : TControl(new QPlainTextEdit(parent->Widget()), parent) {
    QPlainTextEdit* memo = MemoOf(Widget());
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Otherwise Tab would type a tab character, and the keyboard could not leave the box with it.
    memo->setTabChangesFocus(true);
}

std::string TMemo::Text() const {
    return ToLocale(MemoOf(Widget())->toPlainText());
}

void TMemo::SetText(const std::string& text) {
    MemoOf(Widget())->setPlainText(FromLocale(text));
}

void TMemo::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    // A QFont has no colour, so the font's colour goes into the palette as the text colour.
    QPalette colours = Widget()->palette();
    colours.setColor(QPalette::Text, ToQColor(font.Color));
    Widget()->setPalette(colours);
}

void TMemo::SetColor(TColor color) {
    QPalette colours = Widget()->palette();
    colours.setColor(QPalette::Base, ToQColor(color));
    Widget()->setPalette(colours);
}

void TMemo::SetScrollWhenFull(bool scroll) {
    MemoOf(Widget())->setVerticalScrollBarPolicy(scroll ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
}
