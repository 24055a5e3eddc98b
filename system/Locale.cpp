/*
 * Maps the name of a character set to the rules for cutting and converting its text, and holds the
 * one encoding the program works in. EncodingOf recognises a name by its normalised form but keeps
 * the given spelling for iconv. The held encoding has no lock, so it must be fixed before other
 * threads read it.
 */
#include "system/Locale.h"

#include <cctype>

namespace sys {

namespace {

// "Shift_JIS", "shift-jis" and "SHIFTJIS" name the same set.
std::string Normalised(const std::string& codeset) {
    std::string key;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

// Expects a normalised key: the ANSI_X3.4-1968 that glibc reports for the C locale arrives here as
// ANSIX3.41968.
bool IsUtf8OrAscii(const std::string& key) {
    return key.empty() || key == "UTF8" || key == "ANSIX3.41968" || key == "ASCII" ||
           key == "USASCII";
}

} // namespace

std::vector<ByteRange> LeadByteRanges(const std::string& codeset) {
    const std::string key = Normalised(codeset);
    if (key == "SHIFTJIS" || key == "SJIS" || key == "CP932" || key == "WINDOWS31J") {
        return {{0x81, 0x9F}, {0xE0, 0xFC}};
    }
    if (key == "GBK" || key == "GB2312" || key == "CP936" || key == "GB18030" || key == "BIG5" ||
        key == "BIG5HKSCS" || key == "CP950" || key == "EUCKR" || key == "CP949" || key == "UHC") {
        return {{0x81, 0xFE}};
    }
    return {};
}

std::bitset<256> LeadBytes(const std::string& codeset) {
    std::bitset<256> bytes;
    for (const auto& [first, last] : LeadByteRanges(codeset)) {
        // The counter is wider than a byte, so the loop would end even for a range up to 0xFF.
        for (unsigned b = first; b <= last; ++b) {
            bytes.set(b);
        }
    }
    return bytes;
}

LocaleEncoding EncodingOf(const std::string& codeset) {
    LocaleEncoding encoding;
    if (IsUtf8OrAscii(Normalised(codeset))) {
        return encoding;
    }
    encoding.iconvName = codeset;
    encoding.leadBytes = LeadBytes(codeset);
    encoding.kind = encoding.leadBytes.any() ? EncodingKind::DoubleByte : EncodingKind::SingleByte;
    return encoding;
}

namespace {
// Set during static initialisation, so static initialisers in other source files must not count on
// it.
LocaleEncoding FixedEncoding = EncodingOf(SourceCodeset());
} // namespace

void FixLocaleEncoding(const LocaleEncoding& encoding) {
    FixedEncoding = encoding;
}

const LocaleEncoding& ProgramEncoding() {
    return FixedEncoding;
}

} // namespace sys
