#include "system/Locale.h"
#include "system/Text.h"

#include <iconv.h>
#include <langinfo.h>

namespace sys {

std::string CurrentCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset == nullptr ? std::string() : std::string(codeset);
}

std::string SourceCodeset() {
    return "UTF-8";
}

void FixLocaleEncoding() {
    FixLocaleEncoding(EncodingOf(CurrentCodeset()));
}

namespace {

// The length of the UTF-8 sequence that starts with lead, and the bits it carries; a stray
// byte counts as a character of its own.
std::size_t SequenceLength(unsigned char lead, char32_t& bits) {
    if (lead >= 0xF0 && lead < 0xF8) {
        bits = lead & 0x07u;
        return 4;
    }
    if (lead >= 0xE0) {
        bits = lead & 0x0Fu;
        return lead < 0xF0 ? 3 : 1;
    }
    if (lead >= 0xC0) {
        bits = lead & 0x1Fu;
        return 2;
    }
    bits = lead;
    return 1;
}

} // namespace

// Character by character, so that one the target lacks is spelt in ASCII and the rest stays.
std::string ToProgramEncoding(const std::string& sourceText) {
    const LocaleEncoding& encoding = ProgramEncoding();
    if (encoding.kind == EncodingKind::Utf8) {
        return sourceText;
    }
    // Opened at the first character beyond ASCII: most texts have none.
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
    bool opened = false;
    std::string out;
    out.reserve(sourceText.size());
    for (std::size_t at = 0; at < sourceText.size();) {
        const auto lead = static_cast<unsigned char>(sourceText[at]);
        if (lead < 0x80) {
            out += sourceText[at++];
            continue;
        }
        char32_t character = 0;
        std::size_t length = SequenceLength(lead, character);
        if (at + length > sourceText.size()) {
            length = 1;
        }
        for (std::size_t i = 1; i < length; ++i) {
            character = (character << 6) | (static_cast<unsigned char>(sourceText[at + i]) & 0x3Fu);
        }
        if (!opened && length > 1) {
            converter = iconv_open(encoding.iconvName.c_str(), "UTF-8");
            opened = true;
        }
        char converted[8];
        char* in = const_cast<char*>(sourceText.data() + at);
        std::size_t inLeft = length;
        char* outPtr = converted;
        std::size_t outLeft = sizeof converted;
        if (converter != reinterpret_cast<iconv_t>(-1) && length > 1 &&
            iconv(converter, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
            inLeft == 0) {
            out.append(converted, sizeof converted - outLeft);
        } else {
            out += NearestAscii(length > 1 ? character : U'\uFFFD');
        }
        at += length;
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(converter);
    }
    return out;
}

} // namespace sys
