/*
 * Inserts line breaks into words too wide for a message box and leaves the other text as it was.
 * WithLongWordsBroken cuts the text at spaces and newlines and hands each word to AppendBroken,
 * which measures it with MessageFont against the width from LongestLine and cuts only at the
 * offsets CharacterStarts lists. Widths are in pixels, offsets in bytes.
 */
#include "toolkit/win32/BoxText.h"

#include <vector>

namespace win32 {

namespace {

// Measures pieces of text in the font Windows sets message boxes in.
class MessageFont {
public:
    MessageFont() : dc_(::CreateCompatibleDC(nullptr)) {
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof metrics;
        ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        font_ = ::CreateFontIndirectA(&metrics.lfMessageFont);
        old_ = ::SelectObject(dc_, font_);
    }
    // The font is deselected first, because GDI does not delete a font still selected into a
    // device context.
    ~MessageFont() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(font_);
        ::DeleteDC(dc_);
    }
    MessageFont(const MessageFont&) = delete;
    MessageFont& operator=(const MessageFont&) = delete;

    int Width(const std::string& text, std::size_t from, std::size_t to) const {
        SIZE size{};
        ::GetTextExtentPoint32A(dc_, text.data() + from, static_cast<int>(to - from), &size);
        return size.cx;
    }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
};

int LongestLine(HWND owner) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // A work area 1920 pixels wide gives 384.
    return (monitor.rcWork.right - monitor.rcWork.left) / 5;
}

// Where each character of the word from..to begins, and its end.
std::vector<std::size_t> CharacterStarts(const std::string& text, std::size_t from,
                                         std::size_t to) {
    std::vector<std::size_t> starts;
    for (std::size_t at = from; at < to;) {
        starts.push_back(at);
        at += ::IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < to ? 2 : 1;
    }
    starts.push_back(to);
    return starts;
}

void AppendBroken(std::string& out, const std::string& text, std::size_t from, std::size_t to,
                  const MessageFont& font, int longest) {
    const std::vector<std::size_t> starts = CharacterStarts(text, from, to);
    std::size_t line = 0; // index into starts
    // Each round moves line on by at least one character and an empty rest has width 0, so the
    // loop ends even when a single character is wider than longest.
    while (font.Width(text, starts[line], to) > longest) {
        std::size_t end = line + 1; // at least one character a line
        while (end + 1 < starts.size() &&
               font.Width(text, starts[line], starts[end + 1]) <= longest) {
            ++end;
        }
        std::size_t cut = end;
        for (std::size_t after = end; after > line + 1; --after) {
            const char last = text[starts[after] - 1];
            if (last == '\\' || last == '/') {
                cut = after;
                break;
            }
        }
        out.append(text, starts[line], starts[cut] - starts[line]);
        out += '\n';
        line = cut;
    }
    out.append(text, starts[line], to - starts[line]);
}

} // namespace

std::string WithLongWordsBroken(const std::string& text, HWND owner) {
    const MessageFont font;
    const int longest = LongestLine(owner);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(" \n", at);
        const std::size_t wordEnd = end == std::string::npos ? text.size() : end;
        AppendBroken(out, text, at, wordEnd, font, longest);
        if (wordEnd < text.size()) {
            out += text[wordEnd];
        }
        // Steps over the separator just copied; two in a row give an empty word, which adds
        // nothing.
        at = wordEnd + 1;
    }
    return out;
}

} // namespace win32
