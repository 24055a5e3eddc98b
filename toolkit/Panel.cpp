/*
 * Paints the panel by hand: background, centred caption, then a bevel that is light at the top and
 * left and dark at the bottom and right. The setters put colours into the widget's palette and the
 * caption into its QString, and paintEvent reads both back.
 */
#include "toolkit/Panel.h"

#include "toolkit/QtSupport.h"

#include <QPainter>
#include <QWidget>

namespace {

class PanelWidget : public QWidget {
public:
    explicit PanelWidget(QWidget* parent) : QWidget(parent) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, ToQColor(clBtnFace));
        setPalette(colours);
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
        painter.setPen(ToQColor(clBtnHighlight));
        painter.drawLine(area.topLeft(), area.topRight());
        painter.drawLine(area.topLeft(), area.bottomLeft());
        // The shadow comes after the highlight, so it takes the two corner pixels they share,
        // bottom left and top right.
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
    // Qt cannot see a change to a plain member, so the repaint is asked for here; setPalette and
    // setFont bring their own.
    Widget()->update();
}

void TPanel::SetColor(TColor color) {
    QPalette colours = Widget()->palette();
    colours.setColor(QPalette::Window, ToQColor(color));
    Widget()->setPalette(colours);
}

void TPanel::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    QPalette colours = Widget()->palette();
    colours.setColor(QPalette::WindowText, ToQColor(font.Color));
    Widget()->setPalette(colours);
}
