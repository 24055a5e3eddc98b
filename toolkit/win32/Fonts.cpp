#include "toolkit/win32/Fonts.h"

#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/WindowState.h"

#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace win32 {

namespace {

const char* const BitmapFace = "MS Sans Serif";
// Windows' own outline face of the same design, which it substitutes for the bitmap one at the
// same height. Wine has none, and its MS Sans Serif has bitmaps only, up to a 20-pixel cell:
// there the outline face of its dialogs stands in.
const char* const OutlineFace = "Microsoft Sans Serif";
const char* const WineOutlineFace = "Tahoma";
// From here on the bitmap face has no cell as large as the scaled height asks for, and draws
// the texts smaller than the window around them.
const int LargestBitmapDpi = 120;

HFONT CreateFace(int height, const char* name, BYTE precision) {
    return ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         precision, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, name);
}

// Whether the font the mapper chose for font is an outline face called name.
bool IsOutlineFace(HFONT font, const char* name) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc, &metrics);
    char face[LF_FACESIZE] = {};
    ::GetTextFaceA(dc, LF_FACESIZE, face);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return (metrics.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR)) != 0 &&
           _stricmp(face, name) == 0;
}

// The outline face at the scaled height: its letters are as tall and as wide as the bitmap
// face's at 96 dpi, times the scale. The bitmap face measured at this scale is no reference:
// above 96 dpi the system carries another set of its bitmaps, drawn larger for the same height.
HFONT CreateOutlineTwin(int height) {
    HFONT font = CreateFace(height, OutlineFace, OUT_OUTLINE_PRECIS);
    if (!IsOutlineFace(font, OutlineFace)) {
        ::DeleteObject(font);
        font = CreateFace(height, WineOutlineFace, OUT_OUTLINE_PRECIS);
    }
    return font;
}

} // namespace

HFONT FontFor(const TFont& font, int dpi) {
    static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
    const int height = ToDevice(font.Height, dpi);
    const bool twin = dpi > LargestBitmapDpi && _stricmp(font.Name.c_str(), BitmapFace) == 0;
    HFONT& slot = fonts[{font.Name, height, twin}];
    if (slot == nullptr) {
        slot = twin ? CreateOutlineTwin(height)
                    : CreateFace(height, font.Name.c_str(), OUT_DEFAULT_PRECIS);
    }
    return slot;
}

void ApplyFont(HWND window, const TFont& font) {
    WindowState& state = StateOf(window);
    state.logicalFont = font;
    state.font = FontFor(font, DpiOf(window));
    state.text = font.Color;
    ::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), TRUE);
    ::InvalidateRect(window, nullptr, TRUE);
}

HGDIOBJ SelectWindowFont(HDC dc, HWND window) {
    const HFONT font = StateOf(window).font;
    return ::SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font)
                                              : ::GetStockObject(DEFAULT_GUI_FONT));
}

} // namespace win32
