/*
 * Ties each control to one Qt widget and passes geometry, state and accessibility calls on to it.
 * The control deletes its widget, but Qt may delete it first, along with a parent widget; the
 * destroyed signal then clears the pointer. The other methods need the widget alive.
 */
#include "toolkit/Control.h"

#include "toolkit/qt/QtSupport.h"

#include <QApplication>
#include <QWidget>

TControl::TControl(TNativeWindow widget, TControl* parent)
    : widget_(widget), parent_(parent), visible_(parent != nullptr) {
    QObject::connect(widget_, &QObject::destroyed, [this] { widget_ = nullptr; });
    if (parent != nullptr) {
        // Sized first: a child shown before it has a size is measured for one (its text
        // through the font), and every layout entry sets its bounds right after.
        widget_->resize(widget_->size());
        widget_->show();
    }
}

TControl::~TControl() {
    QWidget* widget = widget_;
    widget_ = nullptr;
    // The destroyed handler still runs on this object, which is alive until the end here.
    delete widget;
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
}

// Goes by the controls' own flags up the parent chain, not by Qt: a parentless control starts
// hidden, so its children give false until it is shown.
bool TControl::Showing() const {
    return visible_ && (parent_ == nullptr || parent_->Showing());
}

void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->setGeometry(left, top, width, height);
}

int TControl::Left() const {
    return widget_->x();
}
int TControl::Top() const {
    return widget_->y();
}
int TControl::Width() const {
    return widget_->width();
}
int TControl::Height() const {
    return widget_->height();
}

void TControl::SetEnabled(bool enabled) {
    if (!enabled && widget_->isEnabled() && widget_->hasFocus()) {
        widget_->setEnabled(false);
        focusParked_ = true;
        // Read after disabling, which makes Qt move the focus on, so that enabling can tell
        // whether it has moved again since.
        parkedFocusAt_ = QApplication::focusWidget();
        return;
    }
    widget_->setEnabled(enabled);
    if (enabled && focusParked_) {
        focusParked_ = false;
        if (QApplication::focusWidget() == parkedFocusAt_) {
            widget_->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Tells this control's own setting; a disabled parent does not change it.
bool TControl::Enabled() const {
    return !widget_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::Repaint() {
    widget_->repaint();
}

void TControl::BringToFront() {
    widget_->raise();
}

void TControl::SetTabOrder(int order) {
    tabOrder_ = order;
    if (widget_->focusPolicy() != Qt::NoFocus) {
        // A negative order, such as -1, takes the control out of the Tab chain, yet a click still
        // focuses it.
        widget_->setFocusPolicy(order < 0 ? Qt::ClickFocus : Qt::StrongFocus);
    }
}

void TControl::SetAccessibleName(const std::string& name) {
    widget_->setAccessibleName(FromUtf8(name));
}

void TControl::SetAccessibleDescription(const std::string& description) {
    widget_->setAccessibleDescription(FromUtf8(description));
}
