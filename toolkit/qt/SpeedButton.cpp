/*
 * Paints a push button with a glyph from a strip of pictures and turns mouse clicks and a screen
 * reader's press into OnClick. TSpeedButton forwards to SpeedButtonWidget, which holds the whole
 * state: the mouse handlers change pressed_ and over_, and paintEvent derives frame and glyph from
 * these and down. Clicking a button with a non-zero groupIndex sets it down and releases the
 * others of that group under the same parent. Both click paths settle the group before OnClick
 * runs, so the handler sees the new state.
 */
#include "toolkit/SpeedButton.h"

#include "toolkit/qt/ImageWidget.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// The values are positions in the strip, counted from the left: cell 2 starts at twice the cell
// width.
enum Cell { UpCell = 0, DisabledCell = 1, DownCell = 2, HeldDownCell = 3 };

class SpeedButtonWidget : public QWidget {
public:
    SpeedButtonWidget(QWidget* parent, TSpeedButton* owner) : QWidget(parent), owner_(owner) {
        setFocusPolicy(Qt::NoFocus);
    }

    void SetStrip(const QImage& strip) {
        strip_ = strip;
        update();
    }
    void SetNumGlyphs(int count) {
        // At least 1, because painting divides the strip's width by this count.
        numGlyphs_ = std::max(1, count);
        update();
    }
    int NumGlyphs() const { return numGlyphs_; }

    // 0 means no group: clicks then leave down as it is.
    int groupIndex = 0;
    bool down = false;

    // A click that does not come from the mouse: a screen reader's press action.
    void Press() {
        // Qt holds back mouse events from a disabled widget, but this call comes past them, and
        // the button may have been disabled while it was queued.
        if (!isEnabled()) {
            return;
        }
        if (groupIndex != 0) {
            SetGroupDown();
        }
        update();
        CallHandler(owner_->OnClick, owner_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // With the mouse held, the button looks pressed only while the pointer is over it; one
        // that is down keeps the look throughout.
        const bool downLook = (pressed_ && over_) || down;
        painter.fillRect(rect(), ToQColor(clBtnFace));
        DrawFrame(painter, downLook);
        if (strip_.isNull()) {
            return;
        }
        // In pixels; a strip of twice the density has twice as many device pixels.
        const QSize stripSize = strip_.deviceIndependentSize().toSize();
        // A 64x16 strip of four glyphs has 16x16 cells. In a 24x22 button the glyph starts at (4,
        // 3), and at (5, 4) in the pressed look, where it moves with the face.
        const int cellWidth = stripSize.width() / numGlyphs_;
        const int cellHeight = stripSize.height();
        const int shift = downLook ? 1 : 0;
        const QPoint origin((width() - cellWidth) / 2 + shift, (height() - cellHeight) / 2 + shift);
        painter.drawImage(origin, CellImage(CurrentCell()));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        pressed_ = true;
        over_ = true;
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Qt keeps sending moves to the widget while the button is held, even from outside its
        // area, so over_ can follow the pointer out and back in. A repaint is needed only when it
        // crosses the edge.
        if (!pressed_) {
            return;
        }
        const bool over = rect().contains(event->position().toPoint());
        if (over != over_) {
            over_ = over;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !pressed_) {
            return;
        }
        pressed_ = false;
        // The place of release decides: outside the button the press is cancelled, with neither a
        // group change nor OnClick, and only the look goes back.
        const bool click = rect().contains(event->position().toPoint());
        over_ = false;
        if (click && groupIndex != 0) {
            SetGroupDown();
        }
        update();
        if (click) {
            CallHandler(owner_->OnClick, owner_);
        }
    }

private:
    // Disabled wins over down, and down over a press in progress. A state whose cell the strip
    // lacks shows the up cell: with two glyphs, disabled (1) is drawn but held down (3) falls back
    // to 0.
    int CurrentCell() const {
        int cell = UpCell;
        if (!isEnabled()) {
            cell = DisabledCell;
        } else if (down) {
            cell = HeldDownCell;
        } else if (pressed_ && over_) {
            cell = DownCell;
        }
        return cell < numGlyphs_ ? cell : UpCell;
    }

    // Up, down and held down: pixels of the cell's bottom-left colour let the face through.
    QImage CellImage(int cell) const {
        // Counted in device pixels here, unlike in paintEvent: a double-density strip 128 wide
        // with four glyphs has cells of 32, which the ratio set below shows 16 wide.
        const int cellWidth = strip_.width() / numGlyphs_;
        QImage image = strip_.copy(cell * cellWidth, 0, cellWidth, strip_.height())
                           .convertToFormat(QImage::Format_ARGB32);
        image.setDevicePixelRatio(strip_.devicePixelRatio());
        // The disabled cell keeps its background colour as it is.
        if (cell == DisabledCell || image.isNull()) {
            return image;
        }
        // ARGB32 gives each pixel one QRgb with alpha, so writing 0 makes it fully transparent.
        // Only exact matches are cleared; a slightly different shade stays visible.
        const QRgb transparent = image.pixel(0, image.height() - 1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (line[x] == transparent) {
                    line[x] = 0;
                }
            }
        }
        return image;
    }

    void DrawFrame(QPainter& painter, bool pressed) {
        const QRect outer = rect().adjusted(0, 0, -1, -1);
        const QRect inner = outer.adjusted(1, 1, -1, -1);
        auto edge = [&painter](const QRect& box, const QColor& topLeft, const QColor& bottomRight) {
            painter.setPen(topLeft);
            painter.drawLine(box.topLeft(), box.topRight());
            painter.drawLine(box.topLeft(), box.bottomLeft());
            painter.setPen(bottomRight);
            painter.drawLine(box.bottomLeft(), box.bottomRight());
            painter.drawLine(box.topRight(), box.bottomRight());
        };
        // Swapping dark and light makes the button look sunken. The raised look has a black outer
        // edge at the bottom and right, with a shadow line just inside it.
        if (pressed) {
            edge(outer, ToQColor(clBtnShadow), ToQColor(clBtnHighlight));
        } else {
            edge(outer, ToQColor(clBtnHighlight), ToQColor(clBlack));
            painter.setPen(ToQColor(clBtnShadow));
            painter.drawLine(inner.bottomLeft(), inner.bottomRight());
            painter.drawLine(inner.topRight(), inner.bottomRight());
        }
    }

    void SetGroupDown() {
        // The parent's children can be of other kinds, which the cast skips. Released siblings are
        // repainted, but their OnClick does not run.
        for (QObject* sibling : parent()->children()) {
            auto* button = dynamic_cast<SpeedButtonWidget*>(sibling);
            if (button != nullptr && button != this && button->groupIndex == groupIndex &&
                button->down) {
                button->down = false;
                button->update();
            }
        }
        down = true;
    }

    // The control whose OnClick is called; the widget does not own it.
    TSpeedButton* owner_;
    QImage strip_;
    int numGlyphs_ = 1;
    bool pressed_ = false;
    bool over_ = false;
};

SpeedButtonWidget* ButtonOf(QWidget* widget) {
    // The cast holds because the TSpeedButton constructor creates the widget with exactly this
    // type.
    return static_cast<SpeedButtonWidget*>(widget);
}

// What a screen reader sees: a push button whose press action clicks it. It offers no
// focus action, since the button takes no keyboard focus.
class SpeedButtonAccessible : public QAccessibleWidget {
public:
    explicit SpeedButtonAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }

    // Queued, so that the reader's call returns before the handler runs (it may open a
    // modal dialog).
    void doAction(const QString& actionName) override {
        if (actionName != pressAction()) {
            return;
        }
        auto* button = ButtonOf(widget());
        // The button is also the context object, so Qt drops the queued press if the button is
        // destroyed before its turn.
        QMetaObject::invokeMethod(
            button, [button] { button->Press(); }, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* SpeedButtonAccessibleFactory(const QString&, QObject* object) {
    auto* button = dynamic_cast<SpeedButtonWidget*>(object);
    return button != nullptr ? new SpeedButtonAccessible(button) : nullptr;
}

} // namespace

// The widget receives this before the TSpeedButton is fully built, so its constructor may only
// store the pointer, not use it.
TSpeedButton::TSpeedButton(TControl* parent)
    : TControl(new SpeedButtonWidget(parent->Widget(), this), parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&SpeedButtonAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void TSpeedButton::LoadGlyphResource(const std::string& resourcePath) {
    // LoadPicture throws before SetStrip is reached, so after a failed load the old glyph stays.
    ButtonOf(Widget())->SetStrip(LoadPicture(resourcePath));
}

void TSpeedButton::SetGlyph(const std::string& bmpBytes) {
    // DecodePicture goes by the signature, so JPEG bytes work here too. The second argument only
    // names the picture in the error message.
    ButtonOf(Widget())->SetStrip(DecodePicture(bmpBytes, "Schaltflächenbild"));
}

void TSpeedButton::SetNumGlyphs(int count) {
    ButtonOf(Widget())->SetNumGlyphs(count);
}
int TSpeedButton::NumGlyphs() const {
    return ButtonOf(Widget())->NumGlyphs();
}

void TSpeedButton::SetGroupIndex(int index) {
    ButtonOf(Widget())->groupIndex = index;
}
int TSpeedButton::GroupIndex() const {
    return ButtonOf(Widget())->groupIndex;
}

void TSpeedButton::SetDown(bool down) {
    // Outside a group a button cannot stay down, so with index 0 SetDown(true) has no effect. The
    // group index therefore has to be set first.
    ButtonOf(Widget())->down = down && GroupIndex() != 0;
    Widget()->update();
}

bool TSpeedButton::Down() const {
    return ButtonOf(Widget())->down;
}
