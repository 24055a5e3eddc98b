#include "toolkit/Control.h"

#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Keyboard.h"
#include "toolkit/win32/LogicalBounds.h"
#include "toolkit/win32/WindowState.h"

#include <windows.h>

TControl::TControl(TNativeWindow widget, TControl* parent)
    : widget_(widget), parent_(parent), visible_(parent != nullptr) {
    win32::StateOf(widget_).control = this;
}

TControl::~TControl() {
    HWND window = widget_;
    widget_ = nullptr;
    win32::ForgetWindow(window);
    ::DestroyWindow(window);
}

void TControl::SetVisible(bool visible) {
    visible_ = visible;
    if (parent_ == nullptr) {
        ::ShowWindow(widget_, visible ? SW_SHOW : SW_HIDE);
        return;
    }
    // Nothing changes for a control already so; under Wine every ShowWindow asks the server.
    if (((::GetWindowLongPtrA(widget_, GWL_STYLE) & WS_VISIBLE) != 0) == visible) {
        return;
    }
    HWND focus = ::GetFocus();
    const bool hidesFocus =
        !visible && focus != nullptr && (focus == widget_ || ::IsChild(widget_, focus));
    ::ShowWindow(widget_, visible ? SW_SHOWNA : SW_HIDE);
    // Windows would leave the keys going to the hidden control; they go on to the next one.
    if (hidesFocus) {
        win32::MoveFocusOn(focus, false);
    }
}

bool TControl::Showing() const {
    return visible_ && (parent_ == nullptr || parent_->Showing());
}

void TControl::SetBounds(int left, int top, int width, int height) {
    win32::SetLogicalBounds(widget_, left, top, width, height);
}

// A control's place is the one the program set, in 96-dpi pixels; a form's is on the screen
// and its width and height are those of its client area, as on the other platform, each
// taken back to 96-dpi pixels.
int TControl::Left() const {
    if (parent_ != nullptr) {
        return win32::StateOf(widget_).left;
    }
    RECT place{};
    ::GetWindowRect(widget_, &place);
    return win32::ToLogical(place.left, win32::DpiOf(widget_));
}
int TControl::Top() const {
    if (parent_ != nullptr) {
        return win32::StateOf(widget_).top;
    }
    RECT place{};
    ::GetWindowRect(widget_, &place);
    return win32::ToLogical(place.top, win32::DpiOf(widget_));
}
int TControl::Width() const {
    if (parent_ != nullptr) {
        return win32::StateOf(widget_).width;
    }
    RECT area{};
    ::GetClientRect(widget_, &area);
    return win32::ToLogical(area.right, win32::DpiOf(widget_));
}
int TControl::Height() const {
    if (parent_ != nullptr) {
        return win32::StateOf(widget_).height;
    }
    RECT area{};
    ::GetClientRect(widget_, &area);
    return win32::ToLogical(area.bottom, win32::DpiOf(widget_));
}

void TControl::SetEnabled(bool enabled) {
    if (!enabled && ::IsWindowEnabled(widget_) && ::GetFocus() == widget_) {
        // Windows would leave the focus on the disabled control, where no key reaches
        // anything; it goes on to the next control the Tab key would reach.
        win32::MoveFocusOn(widget_, false);
        ::EnableWindow(widget_, FALSE);
        focusParked_ = true;
        parkedFocusAt_ = ::GetFocus();
        return;
    }
    ::EnableWindow(widget_, enabled ? TRUE : FALSE);
    if (enabled && focusParked_) {
        focusParked_ = false;
        if (::GetFocus() == parkedFocusAt_) {
            ::SetFocus(widget_);
        }
    }
}

bool TControl::Enabled() const {
    return ::IsWindowEnabled(widget_) != FALSE;
}

void TControl::Repaint() {
    ::RedrawWindow(widget_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TControl::BringToFront() {
    ::SetWindowPos(widget_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TControl::SetTabOrder(int order) {
    tabOrder_ = order;
    auto style = static_cast<DWORD>(::GetWindowLongPtrA(widget_, GWL_STYLE));
    style = order >= 0 ? (style | WS_TABSTOP) : (style & ~static_cast<DWORD>(WS_TABSTOP));
    ::SetWindowLongPtrA(widget_, GWL_STYLE, static_cast<LONG_PTR>(style));
}

void TControl::SetAccessibleName(const std::string& name) {
    win32::StateOf(widget_).accessibleName = name;
}

void TControl::SetAccessibleDescription(const std::string& description) {
    win32::StateOf(widget_).accessibleDescription = description;
}
