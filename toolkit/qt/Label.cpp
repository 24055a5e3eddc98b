#include "toolkit/Label.h"

#include "toolkit/qt/QtSupport.h"

#include <QFontMetricsF>
#include <QLabel>
#include <cmath>

namespace {
QLabel* LabelOf(QWidget* widget) {
    return static_cast<QLabel*>(widget);
}
} // namespace

TLabel::TLabel(TControl* parent) : TControl(new QLabel(parent->Widget()), parent) {
    QLabel* label = LabelOf(Widget());
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
    Widget()->setAutoFillBackground(true);
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitText();
}

// Sizes the label as a Windows label takes the size of its text: every glyph advances by
// whole pixels, and the line is its ascent, descent and line gap, each rounded up. Qt's
// fractional sums come out a pixel or two smaller, which the coloured background shows.
void TLabel::FitText() {
    if (!autoSize_) {
        return;
    }
    const QFontMetricsF metrics(Widget()->font());
    int width = 0;
    for (const QChar glyph : FromUtf8(caption_)) {
        width += qRound(metrics.horizontalAdvance(glyph));
    }
    const int height = static_cast<int>(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()) +
                                        std::ceil(metrics.leading()));
    Widget()->resize(width, height);
}
