#include "toolkit/Label.h"

#include "system/Text.h"
#include "toolkit/win32/Win32Support.h"

#include <windows.h>

namespace {

// The caption from the top-left corner, on the label's colour when it has one; a label
// without one lets what lies below it show around its text.
LRESULT CALLBACK LabelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area{};
        ::GetClientRect(window, &area);
        if (win32::StateOf(window).opaque) {
            ::FillRect(dc, &area, win32::BackgroundBrush(window));
        }
        win32::DrawCaption(dc, window, area, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_NCHITTEST:
        // Clicks go through to what lies below, as on a label the window draws itself.
        return HTTRANSPARENT;
    default:
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateLabelWindow(TControl* parent) {
    const char* className =
        win32::RegisterWindowClass("WandelwerkLabel", &LabelProcedure, CS_HREDRAW | CS_VREDRAW);
    // Transparent: the siblings below are painted first, so they show around the text.
    HWND window = win32::CreateChild(className, 0, WS_EX_TRANSPARENT, parent);
    win32::StateOf(window).opaque = false;
    return window;
}

} // namespace

TLabel::TLabel(TControl* parent) : TControl(CreateLabelWindow(parent), parent) {}

void TLabel::SetCaption(const std::string& caption) {
    caption_ = sys::ToProgramEncoding(caption);
    ::SetWindowTextA(Widget(), caption_.c_str());
    FitText();
    ::InvalidateRect(Widget(), nullptr, TRUE);
}

void TLabel::SetFont(const TFont& font) {
    win32::ApplyFont(Widget(), font);
    FitText();
}

void TLabel::SetColor(TColor color) {
    win32::StateOf(Widget()).opaque = true;
    auto exStyle = static_cast<DWORD>(::GetWindowLongPtrA(Widget(), GWL_EXSTYLE));
    ::SetWindowLongPtrA(Widget(), GWL_EXSTYLE,
                        static_cast<LONG_PTR>(exStyle & ~static_cast<DWORD>(WS_EX_TRANSPARENT)));
    win32::SetBackground(Widget(), color);
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitText();
}

// The size the text takes as the label draws it: its extent in the label's font, a line's
// full height.
void TLabel::FitText() {
    if (!autoSize_) {
        return;
    }
    HDC dc = ::GetDC(Widget());
    HGDIOBJ oldFont = win32::SelectWindowFont(dc, Widget());
    RECT extent{0, 0, 0, 0};
    ::DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &extent,
                DT_CALCRECT | DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(Widget(), dc);
    ::SetWindowPos(Widget(), nullptr, 0, 0, extent.right - extent.left, extent.bottom - extent.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
