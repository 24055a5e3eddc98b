#pragma once

#include "toolkit/Graphics.h"
#include "toolkit/Object.h"

#include <string>

// The platform's own window object behind a control: a Qt widget on Linux, a window handle
// on Windows.
#ifdef _WIN32
struct HWND__;
using TNativeWindow = HWND__*;
#else
class QWidget;
using TNativeWindow = QWidget*;
#endif

// A visual control: one native window. Visible is the control's own flag; Showing also asks
// every parent.
class TControl : public TObject {
public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    TControl* Parent() const { return parent_; }

    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    virtual void SetVisible(bool visible);
    bool Visible() const { return visible_; }
    bool Showing() const;

    void SetBounds(int Left, int Top, int Width, int Height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    // Disabling a focused control moves the focus on, as Qt does; enabling it again while
    // the focus is still where Qt put it gives it back, so a command that disables its
    // buttons for a while leaves the focus where the user put it.
    void SetEnabled(bool enabled);
    bool Enabled() const;

    // Invalidates and paints at once, without waiting for the event loop.
    void Repaint();
    // Puts the control above its siblings.
    void BringToFront();

    // -1: not reached with the Tab key. The form builds the chain from these numbers.
    void SetTabOrder(int order);
    int TabOrder() const { return tabOrder_; }

    void SetAccessibleName(const std::string& name);
    void SetAccessibleDescription(const std::string& description);

    // What a layout gives every control; a kind without that property ignores it.
    virtual void SetAutoSize(bool /*autoSize*/) {}
    virtual void SetFont(const TFont& /*font*/) {}
    virtual void SetColor(TColor /*color*/) {}
    // A caption, or the text of an edit field or a memo.
    virtual void SetText(const std::string& /*text*/) {}

    // For the toolkit and its tests only.
    TNativeWindow Widget() const { return widget_; }

protected:
    // Takes ownership of widget; parent is nullptr for a form.
    TControl(TNativeWindow widget, TControl* parent);
    // Records that the window system hid the widget (a form's close box).
    void NoteHidden() { visible_ = false; }

private:
    TNativeWindow widget_;
    TControl* parent_;
    std::string name_;
    bool visible_ = true;
    int tabOrder_ = -1;
    // Where the platform sent the keyboard focus when this control lost it by being
    // disabled; it gets the focus back when it is enabled while the focus is still there.
    bool focusParked_ = false;
    TNativeWindow parkedFocusAt_ = nullptr;
};
