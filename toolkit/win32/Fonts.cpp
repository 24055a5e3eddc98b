#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/Win32Support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>

namespace win32 {

namespace {

const char* const BitmapFace = "MS Sans Serif";
// Windows' own outline face of the same design. Wine has none, and its MS Sans Serif has
// bitmaps only, up to a 20-pixel cell: there the outline face of its dialogs stands in.
const char* const OutlineFace = "Microsoft Sans Serif";
const char* const WineOutlineFace = "Tahoma";
const int LargestBitmapDpi = 120;
// Large enough to measure a face's proportions to a fraction of a pixel.
const int MeasuringEm = 200;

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

// How many rows of pixels the ascenders of "dk" cover in font.
int AscenderRows(HFONT font) {
    const int width = 400, height = 400;
    HDC dc = ::CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT all{0, 0, width, height};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutA(dc, 0, 0, "dk", 2);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    int top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixels[y * width + x] & 0x00FFFFFF) != 0x00FFFFFF) {
                top = std::min(top, y);
                bottom = y;
                break;
            }
        }
    }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return std::max(1, bottom - top + 1);
}

// The outline face as tall as the bitmap face at 96 dpi, scaled: another design's em square
// holds its letters at another height, so the height is matched by the letters' pixels.
HFONT CreateOutlineTwin(int logicalHeight, int dpi) {
    const char* face = OutlineFace;
    HFONT probe = CreateFace(-MeasuringEm, face, OUT_OUTLINE_PRECIS);
    if (!IsOutlineFace(probe, face)) {
        ::DeleteObject(probe);
        face = WineOutlineFace;
        probe = CreateFace(-MeasuringEm, face, OUT_OUTLINE_PRECIS);
    }
    HFONT bitmap = CreateFace(logicalHeight, BitmapFace, OUT_DEFAULT_PRECIS);
    const double wanted = AscenderRows(bitmap) * static_cast<double>(dpi) / BaseDpi;
    const double em = MeasuringEm * wanted / AscenderRows(probe);
    ::DeleteObject(bitmap);
    ::DeleteObject(probe);
    return CreateFace(-static_cast<int>(std::lround(em)), face, OUT_OUTLINE_PRECIS);
}

} // namespace

HFONT FontFor(const TFont& font, int dpi) {
    static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
    const int height = ToDevice(font.Height, dpi);
    const bool twin = dpi > LargestBitmapDpi && _stricmp(font.Name.c_str(), BitmapFace) == 0;
    HFONT& slot = fonts[{font.Name, height, twin}];
    if (slot == nullptr) {
        slot = twin ? CreateOutlineTwin(font.Height, dpi)
                    : CreateFace(height, font.Name.c_str(), OUT_DEFAULT_PRECIS);
    }
    return slot;
}

} // namespace win32
