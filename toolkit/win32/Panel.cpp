#include "toolkit/Panel.h"

#include "system/Text.h"
#include "toolkit/win32/Captions.h"
#include "toolkit/win32/Colors.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <windows.h>

namespace {

void FillArea(HDC dc, TColor color, int left, int top, int right, int bottom) {
    HBRUSH brush = ::CreateSolidBrush(win32::ToColorRef(color));
    const RECT area{left, top, right, bottom};
    ::FillRect(dc, &area, brush);
    ::DeleteObject(brush);
}

// The face, the caption at the centre and a raised bevel one pixel wide (scaled with the
// window's dpi), whose shadow takes both corners it shares with the light; messages about
// the panel's children go to them.
LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT reflected = 0;
    // Asked first, so that a message a child answers never reaches the panel's own handling.
    if (win32::ReflectToChild(message, wParam, lParam, reflected)) {
        return reflected;
    }
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased; WM_PAINT fills the whole client area itself, which
        // avoids a flicker between the two.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area{};
        ::GetClientRect(window, &area);
        ::FillRect(dc, &area, win32::BackgroundBrush(window));
        win32::DrawCaption(dc, window, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        const int edge = win32::ToDevice(1, win32::DpiOf(window));
        const int right = area.right, bottom = area.bottom;
        // FillRect leaves out the right and bottom edge. With a 100 by 40 area and an edge of 1,
        // the light covers x 0 to 98 and y 0 to 38, the shadow column 99 and row 39.
        FillArea(dc, clBtnHighlight, 0, 0, right - edge, edge);
        FillArea(dc, clBtnHighlight, 0, 0, edge, bottom - edge);
        FillArea(dc, clBtnShadow, right - edge, 0, right, bottom);
        FillArea(dc, clBtnShadow, 0, bottom - edge, right, bottom);
        ::EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND CreatePanelWindow(TControl* parent) {
    const char* className =
        win32::RegisterWindowClass("WandelwerkPanel", &PanelProcedure, CS_HREDRAW | CS_VREDRAW);
    // WS_CLIPCHILDREN keeps the panel's fill off its children; WS_EX_CONTROLPARENT lets the Tab
    // key move into them.
    HWND window = win32::CreateChild(className, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent);
    win32::SetBackground(window, clBtnFace);
    return window;
}

} // namespace

TPanel::TPanel(TControl* parent) : TControl(CreatePanelWindow(parent), parent) {}

void TPanel::SetCaption(const std::string& caption) {
    caption_ = sys::ToProgramEncoding(caption);
    ::SetWindowTextA(Widget(), caption_.c_str());
    ::InvalidateRect(Widget(), nullptr, TRUE);
}

void TPanel::SetColor(TColor color) {
    win32::SetBackground(Widget(), color);
}

void TPanel::SetFont(const TFont& font) {
    win32::ApplyFont(Widget(), font);
}
