/*
 * Converts colours, fonts and texts between the toolkit's types and Qt's, and passes event
 * handlers to the application object. Locale texts take UTF-8 as the middle step: FromLocale and
 * ToLocale go directly to the UTF-8 functions when that is the program's encoding, and otherwise
 * through Convert, which drops what it cannot convert instead of failing.
 */
#include "toolkit/qt/QtSupport.h"

#include "system/Locale.h"
#include "toolkit/Application.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

// Red is in bits 16 to 23, green in 8 to 15, blue in the lowest eight: 0xFF8000 gives 255, 128, 0.
QColor ToQColor(TColor color) {
    return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

QFont ToQFont(const TFont& font) {
    QFont result;
    if (font.Name == "MS Sans Serif" || font.Name == "Arial") {
        result.setFamilies({"Liberation Sans", "DejaVu Sans"});
    } else {
        result.setFamilies({FromUtf8(font.Name), "DejaVu Sans"});
    }
    // Only the magnitude of Height counts, so -13 and 13 both give 13 pixels. Zero becomes 1,
    // because Qt refuses a pixel size of zero or less.
    result.setPixelSize(std::max(1, std::abs(font.Height)));
    result.setStyleStrategy(QFont::PreferAntialias);
    return result;
}

void SetPaletteColor(QWidget* widget, QPalette::ColorRole role, TColor color) {
    // Works on a copy of the palette; setting it back is what makes the change take effect.
    QPalette palette = widget->palette();
    palette.setColor(role, ToQColor(color));
    widget->setPalette(palette);
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The result is for display only, since the inserted characters would make a file name a different
// one. `run` counts UTF-16 units since the last space, separator or inserted break: a name of 30
// letters gets its break after the 24th.
QString WithBreaksInLongNames(const QString& text) {
    constexpr int LongestUnbroken = 24;
    const QChar breakHere(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar character : text) {
        // A surrogate pair stays whole.
        if (run >= LongestUnbroken && !character.isLowSurrogate()) {
            out += breakHere;
            run = 0;
        }
        out += character;
        if (character.isSpace()) {
            run = 0;
        } else if (character == '/' || character == '\\') {
            out += breakHere;
            run = 0;
        } else {
            ++run;
        }
    }
    return out;
}

namespace {

// Each pass of the loop uses up input or enlarges the output, so it ends for damaged input too.
std::string Convert(const std::string& bytes, const char* to, const char* from) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // For an encoding iconv does not know, the text passes through unconverted.
        return bytes;
    }
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            // Resizing may move the string's memory, so the write position is kept as an offset
            // and the pointer rebuilt from it.
            const std::size_t used = out.size() - outLeft;
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // A byte the target cannot hold: skip it rather than lose the rest.
        ++in;
        // Pointer and count move together. A three-byte UTF-8 character that the target lacks is
        // dropped over three passes, as its remaining bytes are not valid on their own.
        --inLeft;
    }
    iconv_close(converter);
    // Cuts off the unused tail, which still holds the zero bytes it was filled with.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

QString FromLocale(const std::string& bytes) {
    const sys::LocaleEncoding& encoding = sys::ProgramEncoding();
    if (encoding.kind == sys::EncodingKind::Utf8) {
        return FromUtf8(bytes);
    }
    return FromUtf8(Convert(bytes, "UTF-8", encoding.iconvName.c_str()));
}

std::string ToLocale(const QString& text) {
    const sys::LocaleEncoding& encoding = sys::ProgramEncoding();
    if (encoding.kind == sys::EncodingKind::Utf8) {
        return ToUtf8(text);
    }
    // iconv needs bytes on both sides, so the QString becomes UTF-8 first.
    return Convert(ToUtf8(text), encoding.iconvName.c_str(), "UTF-8");
}

void CallHandler(const TNotifyEvent& handler, TObject* sender) {
    // An event without a handler is a normal case and does nothing.
    if (!handler) {
        return;
    }
    Application->Dispatch([&] { handler(sender); });
}
