#include "toolkit/Label.h"

#include "system/Text.h"
#include "toolkit/win32/Captions.h"
#include "toolkit/win32/Colors.h"
#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/LogicalBounds.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <algorithm>
#include <cmath>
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

namespace {

// A line of the font at 96 dpi as the other platform measures it: its ascent, descent and
// line gap, each rounded up. The fractions come from the font's metrics in its own design
// units, which Windows gives for a font as high as the design's em square; a font without
// them (a bitmap font) has whole pixels already.
int LineHeight(HDC dc, const TFont& font) {
    HGDIOBJ oldFont = ::SelectObject(dc, win32::FontFor(font, win32::BaseDpi));
    TEXTMETRICA pixels{};
    ::GetTextMetricsA(dc, &pixels);
    OUTLINETEXTMETRICA outline{};
    outline.otmSize = sizeof outline;
    const bool scalable = ::GetOutlineTextMetricsA(dc, sizeof outline, &outline) != 0;
    ::SelectObject(dc, oldFont);
    if (!scalable || outline.otmEMSquare == 0 || pixels.tmHeight <= 0) {
        return pixels.tmHeight + pixels.tmExternalLeading;
    }
    const int em = static_cast<int>(outline.otmEMSquare);
    HFONT design = ::CreateFontA(-em, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, font.Name.c_str());
    oldFont = ::SelectObject(dc, design);
    TEXTMETRICA units{};
    ::GetTextMetricsA(dc, &units);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(design);
    // The characters' height in pixels: the em square for a negative height, the cell for a
    // positive one.
    const double size = font.Height < 0 ? -font.Height
                                        : font.Height * static_cast<double>(em) /
                                              std::max<LONG>(1, units.tmAscent + units.tmDescent);
    auto pixelsOf = [&](LONG designUnits) {
        return static_cast<int>(std::ceil(designUnits * size / em - 1e-9));
    };
    return pixelsOf(units.tmAscent) + pixelsOf(units.tmDescent) + pixelsOf(units.tmExternalLeading);
}

} // namespace

// The size the text takes at 96 dpi: its extent in the label's font, and a line's height
// from the font's metrics; the label is scaled with the window.
void TLabel::FitText() {
    if (!autoSize_) {
        return;
    }
    const win32::WindowState& state = win32::StateOf(Widget());
    const TFont font = state.logicalFont.value_or(TFont{});
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = ::SelectObject(dc, win32::FontFor(font, win32::BaseDpi));
    RECT extent{0, 0, 0, 0};
    ::DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &extent,
                DT_CALCRECT | DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    const int height = LineHeight(dc, font);
    ::DeleteDC(dc);
    win32::SetLogicalSize(Widget(), extent.right - extent.left, height);
}
