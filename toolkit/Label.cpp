/*
 * Shows a text through a QLabel and, while auto-size is on, resizes the widget to the text after
 * each change of caption, font or the auto-size setting itself.
 */
#include "toolkit/Label.h"

#include "toolkit/QtSupport.h"

#include <QFontMetrics>
#include <QLabel>

namespace {
QLabel* LabelOf(QWidget* widget) {
    // The cast needs no check because the constructor below gives the control a QLabel.
    return static_cast<QLabel*>(widget);
}
} // namespace

TLabel::TLabel(TControl* parent) : TControl(new QLabel(parent->Widget()), parent) {
    QLabel* label = LabelOf(Widget());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without margin or indent the text fills the widget exactly, so FitText can use the bare font
    // measures.
    label->setMargin(0);
    label->setIndent(0);
}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = caption;
    LabelOf(Widget())->setText(FromUtf8(caption));
    FitText();
}

void TLabel::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::WindowText, font.Color);
    FitText();
}

void TLabel::SetColor(TColor color) {
    SetPaletteColor(Widget(), QPalette::Window, color);
    // Qt paints the palette's background only when this is on; without it the label would stay
    // transparent.
    Widget()->setAutoFillBackground(true);
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitText();
}

// Measures one line with the widget's current font, so the font has to be set before the call.
// With auto-size off, the bounds given by the layout stay.
void TLabel::FitText() {
    if (!autoSize_)
        return;
    const QFontMetrics metrics(Widget()->font());
    Widget()->resize(metrics.horizontalAdvance(FromUtf8(caption_)), metrics.height());
}
