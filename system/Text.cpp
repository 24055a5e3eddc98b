#include "system/Text.h"

#include "system/Locale.h"

#include <bitset>

namespace sys {
namespace {

enum class Encoding { SingleByte, Utf8, DoubleByte };

struct LocaleEncoding {
    Encoding kind = Encoding::SingleByte;
    std::bitset<256> leadBytes;
};

bool IsEightBitSet(const std::string& codeset) {
    std::string upper;
    for (char c : codeset) {
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (const char* prefix : {"ISO-8859", "ISO8859", "CP125", "WINDOWS-125", "KOI8"}) {
        if (upper.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

LocaleEncoding DetectEncoding() {
    LocaleEncoding result;
    const std::string codeset = CurrentCodeset();
    result.leadBytes = LeadBytes(codeset);
    if (result.leadBytes.any()) {
        result.kind = Encoding::DoubleByte;
    } else if (!IsEightBitSet(codeset)) {
        // UTF-8, and ASCII, which Qt runs as UTF-8 anyway.
        result.kind = Encoding::Utf8;
    }
    return result;
}

std::size_t Utf8CutPoint(const std::string& text, std::size_t cut) {
    // Back off over continuation bytes to the start of the character that would be split.
    std::size_t start = cut;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

std::size_t DoubleByteCutPoint(const std::string& text, std::size_t cut,
                               const std::bitset<256>& leadBytes) {
    std::size_t i = 0;
    while (i < cut) {
        const std::size_t width = leadBytes.test(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > cut) {
            break;
        }
        i += width;
    }
    return i;
}

} // namespace

std::string CutText(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    static const LocaleEncoding encoding = DetectEncoding();
    std::size_t cut = maxBytes;
    switch (encoding.kind) {
    case Encoding::Utf8:
        cut = Utf8CutPoint(text, maxBytes);
        break;
    case Encoding::DoubleByte:
        cut = DoubleByteCutPoint(text, maxBytes, encoding.leadBytes);
        break;
    case Encoding::SingleByte:
        break;
    }
    return text.substr(0, cut);
}

} // namespace sys
