#include "toolkit/Memo.h"

#include "toolkit/win32/Captions.h"
#include "toolkit/win32/Colors.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <chrono>
#include <map>
#include <windows.h>

namespace {

// Windows' edit control breaks lines at "\r\n" only; a lone "\n" is shown as a break too,
// as on the other platform, and read back as it was given.
std::string ToControlText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            shown += '\r';
        }
        shown += text[i];
    }
    return shown;
}

std::string FromControlText(const std::string& shown) {
    std::string text;
    text.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) {
            text += shown[i];
        }
    }
    return text;
}

// The window procedure of the edit control, which the memo's own one passes everything on to.
WNDPROC EditProcedure = nullptr;

// Laying out a new text costs half a millisecond under Wine, and a long one far more, so a
// box lays out its latest text when it is next painted or when this timer runs, which is at
// once for the first text and then at most once a frame: a command that writes a line many
// times, or a long list last, does not wait for each layout.
constexpr UINT_PTR PendingTextTimer = 0x5757;
constexpr auto Frame = std::chrono::milliseconds(16);
struct Layout {
    std::chrono::steady_clock::time_point last;
    bool timerSet = false; // setting a timer asks Wine's server, so it is set once
};
std::map<HWND, Layout> Layouts;

TMemo* MemoOf(HWND window) {
    win32::WindowState* state = win32::FindState(window);
    return state != nullptr ? static_cast<TMemo*>(state->control) : nullptr;
}

// Shows the latest text before the box is painted or the user works in it; a box being
// hidden gives its text back.
LRESULT CALLBACK MemoProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (TMemo* memo = MemoOf(window); memo != nullptr) {
        switch (message) {
        case WM_PAINT:
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_SETFOCUS:
        case WM_CONTEXTMENU:
            memo->ApplyPendingText();
            break;
        case WM_SHOWWINDOW:
            if (wParam == FALSE) {
                memo->HoldTextWhileHidden();
            }
            break;
        case WM_TIMER:
            if (wParam == PendingTextTimer) {
                ::KillTimer(window, PendingTextTimer);
                Layouts[window].timerSet = false;
                memo->ApplyPendingText();
                return 0;
            }
            break;
        case WM_DESTROY:
            Layouts.erase(window);
            break;
        default:
            break;
        }
    }
    return ::CallWindowProcA(EditProcedure, window, message, wParam, lParam);
}

// Whether the box holds more lines than its height shows.
bool Overflows(HWND window) {
    HDC dc = ::GetDC(window);
    HGDIOBJ oldFont =
        ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(window, WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc, &metrics);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(window, dc);
    RECT area{};
    ::SendMessageA(window, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    const int shown = metrics.tmHeight > 0 ? (area.bottom - area.top) / metrics.tmHeight : 1;
    return ::SendMessageA(window, EM_GETLINECOUNT, 0, 0) > shown;
}

// A box that scrolls when full shows its vertical scroll bar while the text overflows.
void UpdateScrollBar(HWND window) {
    const bool wanted = win32::StateOf(window).scrollWhenFull && Overflows(window);
    const bool shown = (::GetWindowLongPtrA(window, GWL_STYLE) & WS_VSCROLL) != 0;
    if (wanted != shown) {
        ::ShowScrollBar(window, SB_VERT, wanted ? TRUE : FALSE);
    }
}

} // namespace

TMemo::TMemo(TControl* parent)
    : TControl(win32::CreateChild("EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                                  WS_EX_CLIENTEDGE, parent),
               parent) {
    HWND window = Widget();
    win32::SetBackground(window, clWindow);
    ::SendMessageA(window, EM_SETLIMITTEXT, 0, 0);
    EditProcedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MemoProcedure)));
    win32::StateOf(window).reflected = [window](UINT message, WPARAM wParam, LPARAM,
                                                LRESULT& result) {
        if (message == WM_COMMAND) {
            if (HIWORD(wParam) == EN_CHANGE) {
                UpdateScrollBar(window);
            }
            return false;
        }
        return win32::FieldColors(window, message, wParam, result);
    };
}

std::string TMemo::Text() const {
    if (hasPendingText_) {
        return pendingText_;
    }
    return FromControlText(win32::WindowText(Widget()));
}

void TMemo::SetText(const std::string& text) {
    pendingText_ = text;
    hasPendingText_ = true;
    Layout& layout = Layouts[Widget()];
    if (layout.timerSet) {
        return;
    }
    const auto due = layout.last + Frame;
    const auto now = std::chrono::steady_clock::now();
    const auto wait = now < due ? std::chrono::ceil<std::chrono::milliseconds>(due - now)
                                : std::chrono::milliseconds(0);
    layout.timerSet =
        ::SetTimer(Widget(), PendingTextTimer, static_cast<UINT>(wait.count()), nullptr) != 0;
    if (!layout.timerSet) {
        ApplyPendingText();
    }
}

void TMemo::ApplyPendingText() {
    if (!hasPendingText_ || !::IsWindowVisible(Widget())) {
        return;
    }
    hasPendingText_ = false;
    ::SetWindowTextA(Widget(), ToControlText(pendingText_).c_str());
    pendingText_.clear();
    UpdateScrollBar(Widget());
    Layouts[Widget()].last = std::chrono::steady_clock::now();
}

void TMemo::HoldTextWhileHidden() {
    if (!hasPendingText_) {
        pendingText_ = FromControlText(win32::WindowText(Widget()));
        hasPendingText_ = true;
    }
    if (::GetWindowTextLengthA(Widget()) > 0) {
        ::SetWindowTextA(Widget(), "");
    }
}

void TMemo::SetFont(const TFont& font) {
    win32::ApplyFont(Widget(), font);
}

void TMemo::SetColor(TColor color) {
    win32::SetBackground(Widget(), color);
}

void TMemo::SetScrollWhenFull(bool scroll) {
    win32::StateOf(Widget()).scrollWhenFull = scroll;
    UpdateScrollBar(Widget());
}
