/*
 * Runs a top-level window: its messages, frame, place, font and tab chain. FormWindow::Procedure
 * first offers a message to the child it concerns, then handles closing, activation, scale changes
 * and the end of the session. The form keeps the client size and position the program asked for in
 * 96-dpi pixels; ResizeFrame and KeepOnScreen convert them afresh whenever they run, so rounding
 * does not add up from one scale to the next. ApplyFrame runs both in that order, while a scale
 * change runs ResizeFrame alone.
 */
#include "toolkit/Form.h"

#include "system/Text.h"
#include "toolkit/Application.h"
#include "toolkit/Placement.h"
#include "toolkit/win32/Captions.h"
#include "toolkit/win32/Colors.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/EventHandlers.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/LogicalBounds.h"
#include "toolkit/win32/ProgramIcons.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <algorithm>
#include <windows.h>

// The form's window procedure: a close request on the main form goes to the application
// object, which holds it back while a handler runs; a closed form is hidden, not destroyed.
class FormWindow {
public:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        LRESULT reflected = 0;
        // Controls send their clicks and colour requests to the parent; the child's own handler
        // answers first, and its result is returned as it is.
        if (win32::ReflectToChild(message, wParam, lParam, reflected)) {
            return reflected;
        }
        win32::WindowState* state = win32::FindState(window);
        // Null for messages that arrive during CreateWindowExA, before TControl's constructor has
        // stored the control.
        auto* form = state != nullptr ? static_cast<TForm*>(state->control) : nullptr;
        switch (message) {
        case WM_CLOSE:
            if (form == nullptr) {
                break;
            }
            if (Application->MainForm() == form && !Application->MainFormCloseRequested()) {
                // Answered here, since DefWindowProcA would destroy the window.
                return 0;
            }
            form->NoteClosed();
            ::ShowWindow(window, SW_HIDE);
            return 0;
        case WM_ERASEBKGND: {
            RECT area{};
            ::GetClientRect(window, &area);
            ::FillRect(reinterpret_cast<HDC>(wParam), &area, win32::BackgroundBrush(window));
            return 1;
        }
        case WM_ACTIVATE:
            // Coming back to the window gives the focus back to the control that had it.
            if (state == nullptr) {
                break;
            }
            // The stored handle may be that of a control destroyed since, hence the IsWindow and
            // IsChild tests below.
            if (LOWORD(wParam) == WA_INACTIVE) {
                state->lastFocus = ::GetFocus();
            } else if (state->lastFocus != nullptr && ::IsWindow(state->lastFocus) &&
                       ::IsChild(window, state->lastFocus)) {
                ::SetFocus(state->lastFocus);
                // DefWindowProcA would move the focus to the form itself.
                return 0;
            }
            break;
        case WM_DPICHANGED:
            // Moved to a monitor of another scale: laid out anew there, where Windows
            // suggests.
            if (form == nullptr) {
                break;
            }
            ApplyDpi(*form, *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // FALSE means the session goes on after all, because its end was cancelled.
            if (wParam != FALSE) {
                win32::EndSessionRequested();
            }
            return 0;
        default:
            break;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }

private:
    // Every control of the window, then the window itself, at the dpi it has now; the window
    // goes where Windows suggested.
    static void ApplyDpi(TForm& form, const RECT& suggested) {
        ::EnumChildWindows(
            form.Widget(),
            [](HWND child, LPARAM) {
                win32::RescaleWindow(child);
                return TRUE;
            },
            0);
        win32::ApplyFont(form.Widget(), form.font_);
        // Not ApplyFrame, whose KeepOnScreen would take the form back to the place the program
        // last set instead of where it was moved.
        form.ResizeFrame();
        ::SetWindowPos(form.Widget(), nullptr, suggested.left, suggested.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(form.Widget(), nullptr, TRUE);
    }
};

namespace {

// Has no WS_THICKFRAME and no minimize or maximize box, so the user cannot resize the form;
// WS_CLIPCHILDREN keeps the background fill off the controls.
constexpr DWORD ToolWindowStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD SizeableStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

HWND CreateFormWindow() {
    const char* className = win32::RegisterWindowClass("WandelwerkForm", &FormWindow::Procedure);
    return win32::Made(::CreateWindowExA(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, className, "",
                                         SizeableStyle, 0, 0, 0, 0, nullptr, nullptr,
                                         ::GetModuleHandleA(nullptr), nullptr));
}

} // namespace

TForm::TForm() : TControl(CreateFormWindow(), nullptr) {
    win32::SetBackground(Widget(), clBtnFace);
    if (HICON icon = win32::ProgramIcon(false); icon != nullptr) {
        ::SendMessageA(Widget(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (HICON icon = win32::ProgramIcon(true); icon != nullptr) {
        ::SendMessageA(Widget(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    SetFont(font_);
}

std::string TForm::Caption() const {
    return win32::WindowText(Widget());
}

void TForm::SetCaption(const std::string& caption) {
    ::SetWindowTextA(Widget(), sys::ToProgramEncoding(caption).c_str());
}

void TForm::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    ApplyFrame();
}

int TForm::ClientWidth() const {
    // The client area as it is now, which differs from clientWidth_ once the user has resized the
    // form.
    return Width();
}
int TForm::ClientHeight() const {
    return Height();
}

void TForm::SetPosition(int left, int top) {
    // The request is kept, not the corrected place, so a later ApplyFrame starts from it again and
    // a form shifted to fit can return when it gets smaller.
    wantedLeft_ = left;
    wantedTop_ = top;
    KeepOnScreen();
}

void TForm::KeepOnScreen() {
    HWND window = Widget();
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    const int dpi = win32::DpiOf(window);
    // At 144 dpi a wanted left of 100 becomes 150. If the monitor cannot be read, the form goes
    // there uncorrected.
    const POINT wanted{win32::ToDevice(wantedLeft_, dpi), win32::ToDevice(wantedTop_, dpi)};
    int left = wanted.x;
    int top = wanted.y;
    if (::GetMonitorInfoA(::MonitorFromPoint(wanted, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        // The outer rectangle is the frame itself: SetWindowPos places it.
        const RECT& area = monitor.rcWork;
        const TPlace kept = KeepFrameOnScreen({left, top}, {width, height, {}},
                                              {area.left, area.top, area.right, area.bottom}, 1);
        left = kept.left;
        top = kept.top;
    }
    if (left != frame.left || top != frame.top) {
        ::SetWindowPos(window, nullptr, left, top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TForm::SetColor(TColor color) {
    win32::SetBackground(Widget(), color);
}

void TForm::SetFont(const TFont& font) {
    font_ = font;
    win32::ApplyFont(Widget(), font);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    ApplyFrame();
}

// The frame's styles and the outer size that gives the asked client area at the window's dpi.
void TForm::ApplyFrame() {
    // First, because KeepOnScreen measures the outer frame that this sets.
    ResizeFrame();
    KeepOnScreen();
}

void TForm::ResizeFrame() {
    HWND window = Widget();
    const bool tool = borderStyle_ == TBorderStyle::bsToolWindow;
    // SetWindowLongPtrA replaces the whole style, so a shown form's WS_VISIBLE has to be carried
    // over.
    const DWORD visible = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE)) & WS_VISIBLE;
    const DWORD style = (tool ? ToolWindowStyle : SizeableStyle) | visible;
    // The tool-window frame keeps the task-bar entry through WS_EX_APPWINDOW.
    const DWORD exStyle =
        WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | (tool ? WS_EX_TOOLWINDOW : DWORD{0});
    ::SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
    ::SetWindowLongPtrA(window, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
    const int dpi = win32::DpiOf(window);
    // A client area of 400 by 300 at 120 dpi is 500 by 375 here. AdjustFrameForDpi then widens the
    // rectangle by the frame, moving left and top below 0, which is why the size is taken as a
    // difference.
    RECT outer{0, 0, win32::ToDevice(clientWidth_, dpi), win32::ToDevice(clientHeight_, dpi)};
    win32::AdjustFrameForDpi(outer, style, exStyle, dpi);
    ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Takes the same WM_CLOSE path as the user's close button. SendMessageA returns only when that has
// run, so the form is hidden by then unless the application held the close back.
void TForm::Close() {
    ::SendMessageA(Widget(), WM_CLOSE, 0, 0);
}

// Not on Windows: the screenshots are made from the Linux build.
bool TForm::SaveScreenshot(const std::string&) const {
    return false;
}

void TForm::UpdateTabOrder() {
    // A copy of the handles: a control added or reordered later does not show in it until this
    // runs again.
    std::vector<HWND> chain;
    for (TControl* control : TabChain()) {
        chain.push_back(control->Widget());
    }
    win32::StateOf(Widget()).tabChain = std::move(chain);
}
