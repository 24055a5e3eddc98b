/*
 * Draws a filled box with a centred caption and a raised one-pixel border. The caption is a field
 * of the widget, while colours and font live in its Qt palette and font; paintEvent reads them all
 * afresh. SetCaption therefore asks for a repaint itself, whereas Qt repaints on its own after a
 * palette or font change.
 */
#include "toolkit/Panel.h"

#include "toolkit/qt/QtSupport.h"

#include <QPainter>
#include <QWidget>

namespace {

class PanelWidget : public QWidget {
public:
    explicit PanelWidget(QWidget* parent) : QWidget(parent) {
        SetPaletteColor(this, QPalette::Window, clBtnFace);
    }
    QString caption;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect();
        painter.fillRect(area, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter, caption);
        // Light edges at the top and left, dark ones at the bottom and right make the panel look
        // raised. The shadow comes second and so takes the top-right and bottom-left corners,
        // which both pairs share.
        painter.setPen(ToQColor(clBtnHighlight));
        painter.drawLine(area.topLeft(), area.topRight());
        painter.drawLine(area.topLeft(), area.bottomLeft());
        painter.setPen(ToQColor(clBtnShadow));
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        painter.drawLine(area.topRight(), area.bottomRight());
    }
};

PanelWidget* PanelOf(QWidget* widget) {
    return static_cast<PanelWidget*>(widget);
}

} // namespace

TPanel::TPanel(TControl* parent) : TControl(new PanelWidget(parent->Widget()), parent) {}

void TPanel::SetCaption(const std::string& caption) {
    caption_ = caption;
    PanelOf(Widget())->caption = FromUtf8(caption);
    Widget()->update();
}

void TPanel::SetColor(TColor color) {
    SetPaletteColor(Widget(), QPalette::Window, color);
}

void TPanel::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::WindowText, font.Color);
}
