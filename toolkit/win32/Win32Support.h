#pragma once

// What the toolkit's Windows sources share: the window classes, what each window keeps
// beside its handle, fonts, colours and the running of handlers; for toolkit sources only.

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"
#include "toolkit/Object.h"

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

// The brush of the window's background colour, made again when the colour changed.
HBRUSH BackgroundBrush(HWND window);
void SetBackground(HWND window, TColor color);

COLORREF ToColorRef(TColor color);
// For an edit field's reflected colour messages: its text in the font's colour on its
// background colour. False for any other message.
bool FieldColors(HWND window, UINT message, WPARAM wParam, LRESULT& result);
// One font object for each name and height at dpi, kept for the program's run. Above 120 dpi
// MS Sans Serif, a bitmap face whose largest cell is 20 pixels, is drawn with its outline
// twin, so that its text grows with the window.
HFONT FontFor(const TFont& font, int dpi);
// Gives the window the font at its dpi.
void ApplyFont(HWND window, const TFont& font);

// Moves the window to its place in 96-dpi pixels, scaled to its dpi.
void SetLogicalBounds(HWND window, int left, int top, int width, int height);
void SetLogicalSize(HWND window, int width, int height);
// Lays a control out anew at its window's dpi: its font, its own content, its place.
void RescaleWindow(HWND window);
// Selects the window's font into dc, the system's GUI font while it has none of its own;
// returns the object it replaced.
HGDIOBJ SelectWindowFont(HDC dc, HWND window);
// Draws the window's caption into area in its font and text colour, over what is already
// painted, placed by the DrawText format given.
void DrawCaption(HDC dc, HWND window, RECT area, UINT format);

// A child window of a system class ("EDIT", "BUTTON") or of the toolkit's own, shown,
// clipped by its siblings.
HWND CreateChild(const char* className, DWORD style, DWORD exStyle, TControl* parent);

// Registers one of the toolkit's own window classes once, with extraBytes of its own in each
// window; returns its name.
const char* RegisterWindowClass(const char* name, WNDPROC procedure, UINT style = 0,
                                int extraBytes = 0);

// A hidden child window of one of the toolkit's own classes whose windows each keep a State
// of their own in the class's extra bytes, which leaves a window's user data to whoever else
// keeps something there; its procedure starts with TrackOwnState.
HWND CreateOwnStateWindow(const char* className, WNDPROC procedure, HWND parent);

// The state of a window that CreateOwnStateWindow made; nullptr from WM_NCDESTROY on.
template <typename State> State* OwnStateOf(HWND window) {
    return reinterpret_cast<State*>(::GetWindowLongPtrA(window, 0));
}

// For the top of such a window's procedure: makes its state at WM_NCCREATE and deletes it at
// WM_NCDESTROY; returns the state, or nullptr where the window has none, whose messages go to
// DefWindowProcA.
template <typename State> State* TrackOwnState(HWND window, UINT message) {
    if (message == WM_NCCREATE) {
        ::SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(new State()));
    }
    State* state = OwnStateOf<State>(window);
    if (message == WM_NCDESTROY && state != nullptr) {
        ::SetWindowLongPtrA(window, 0, 0);
        delete state;
        return nullptr;
    }
    return state;
}

// Passes a message that the parent got about one of its controls to that control.
bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// The icons SetIcon loaded; nullptr when the program has none.
HICON ProgramIcon(bool small);
void SetProgramIcons(HICON large, HICON small);

// The window's text, as bytes in the ANSI code page.
std::string WindowText(HWND window);

// Moves the focus from a control to the next one of its form's Tab chain that is shown and
// enabled; false when the form has no chain.
bool MoveFocusOn(HWND from, bool backwards);
// Moves the focus along the form's Tab chain for a Tab key press; false when the message is
// not one.
bool HandleTabKey(const MSG& message);
// Presses the focused push button for a Return key press, as the space bar does (once, not
// again while the key repeats); false when the message is not one.
bool HandleReturnKey(const MSG& message);

// Runs an event handler through the application object, so that no exception reaches the
// window procedure.
void CallHandler(const TNotifyEvent& handler, TObject* sender);

// The end of the session: a rewrite that runs ends as a request to end ends it.
void EndSessionRequested();

} // namespace win32
