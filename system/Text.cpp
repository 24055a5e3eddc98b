/*
 * Shortens text to a byte limit without splitting a character, and gives ASCII spellings for
 * characters an encoding lacks. CutText chooses the search by the program's encoding: UTF-8 marks
 * its continuation bytes, so a few steps back from the limit are enough, while a double-byte text
 * has to be walked from its start.
 */
#include "system/Text.h"

#include "system/Locale.h"

#include <bitset>

namespace sys {
namespace {

// Needs cut < text.size(), which CutText's early return ensures. For the bytes 61 C3 BC and cut 2,
// BC is a continuation byte, so the result is 1 and only 61 stays.
std::size_t Utf8CutPoint(const std::string& text, std::size_t cut) {
    // Back off over continuation bytes to the start of the character that would be split.
    std::size_t start = cut;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

// A trail byte can have the value of a lead byte, so only counting from the start tells them
// apart. In Shift_JIS, 41 83 5C with cut 2 gives 1, since the pair 83 5C would end at 3.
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
    const LocaleEncoding& encoding = ProgramEncoding();
    std::size_t cut = maxBytes;
    switch (encoding.kind) {
    case EncodingKind::Utf8:
        cut = Utf8CutPoint(text, maxBytes);
        break;
    case EncodingKind::DoubleByte:
        cut = DoubleByteCutPoint(text, maxBytes, encoding.leadBytes);
        break;
    case EncodingKind::SingleByte:
        break;
    }
    return text.substr(0, cut);
}

std::string NearestAscii(char32_t character) {
    switch (character) {
    case U'ä':
        return "ae";
    case U'ö':
        return "oe";
    case U'ü':
        return "ue";
    case U'Ä':
        return "Ae";
    case U'Ö':
        return "Oe";
    case U'Ü':
        return "Ue";
    case U'ß':
        return "ss";
    case U'»':
    case U'«':
    case U'„':
    case U'“':
    case U'”':
        return "\"";
    case U'‚':
    case U'‘':
    case U'’':
        return "'";
    case U'–':
    case U'—':
        return "-";
    case U'→':
        return "->";
    case U'…':
        return "...";
    case U'€':
        return "EUR";
    // Malformed UTF-8 ends here too: ToProgramEncoding passes U+FFFD for a stray byte.
    default:
        return "?";
    }
}

} // namespace sys
