#pragma once

// What the toolkit keeps beside the handle of each window it made, and the messages a parent
// gets about one of its controls, which go to that control; for toolkit sources only.

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace win32 {

// Handles a message that Windows sends to a control's parent about the control (WM_COMMAND,
// WM_DRAWITEM, WM_CTLCOLOR...); true when it produced result.
using ReflectedHandler = std::function<bool(UINT message, WPARAM, LPARAM, LRESULT& result)>;

// What a control's window keeps beside its handle.
struct WindowState {
    TControl* control = nullptr;
    ReflectedHandler reflected;
    // The colours the window or the parent paints it with.
    TColor background = clBtnFace;
    TColor text = clWindowText;
    bool opaque = true;
    // The font as the program set it, in 96-dpi pixels, and its object at the window's dpi.
    std::optional<TFont> logicalFont;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    // The place in the parent's client area as the program set it, in 96-dpi pixels.
    int left = 0, top = 0, width = 0, height = 0;
    // Lays out what the control shows itself (a picture, a label's text) at the window's dpi.
    std::function<void()> rescale;
    // A memo: whether it shows a scroll bar while its text overflows.
    bool scrollWhenFull = false;
    std::string accessibleName;
    std::string accessibleDescription;
    // A form: its controls in the order the Tab key visits them.
    std::vector<HWND> tabChain;
    // A form: the control that had the focus when the window was last deactivated.
    HWND lastFocus = nullptr;
};

// The state of a window the toolkit made; created on first use, dropped by ForgetWindow.
WindowState& StateOf(HWND window);
// nullptr for a window the toolkit did not make.
WindowState* FindState(HWND window);
void ForgetWindow(HWND window);

// Passes a message that the parent got about one of its controls to that control.
bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

} // namespace win32
