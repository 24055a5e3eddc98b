#include "toolkit/Panel.h"

#include "system/Text.h"
#include "toolkit/win32/Win32Support.h"

#include <windows.h>

namespace {

void DrawLine(HDC dc, COLORREF color, int x0, int y0, int x1, int y1) {
    HPEN pen = ::CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

// The face, the caption at the centre and a raised bevel one pixel wide; messages about the
// panel's children go to them.
LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT reflected = 0;
    if (win32::ReflectToChild(message, wParam, lParam, reflected)) {
        return reflected;
    }
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area{};
        ::GetClientRect(window, &area);
        ::FillRect(dc, &area, win32::BackgroundBrush(window));
        win32::DrawCaption(dc, window, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        const int right = area.right - 1;
        const int bottom = area.bottom - 1;
        DrawLine(dc, win32::ToColorRef(clBtnHighlight), 0, bottom, 0, 0);
        DrawLine(dc, win32::ToColorRef(clBtnHighlight), 0, 0, right, 0);
        DrawLine(dc, win32::ToColorRef(clBtnShadow), right, 0, right, bottom);
        DrawLine(dc, win32::ToColorRef(clBtnShadow), right, bottom, -1, bottom);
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
