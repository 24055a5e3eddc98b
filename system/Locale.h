#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sys {

using ByteRange = std::pair<std::uint8_t, std::uint8_t>; // first, last; both included

// The character set of the current locale (nl_langinfo(CODESET) after setlocale).
std::string CurrentCodeset();

// The character set the program's own texts are compiled in: UTF-8; CP1252 in the Windows
// build.
std::string SourceCodeset();

// The lead-byte ranges of a double-byte character set (Shift_JIS, GBK, Big5, EUC-KR and
// their code-page names); empty for UTF-8 and every single-byte set.
std::vector<ByteRange> LeadByteRanges(const std::string& codeset);

// Every byte value of those ranges; empty for UTF-8 and every single-byte set.
std::bitset<256> LeadBytes(const std::string& codeset);

enum class EncodingKind { SingleByte, Utf8, DoubleByte };

// How texts of one character set are read: where a character may be cut, and the name iconv
// converts them by.
struct LocaleEncoding {
    EncodingKind kind = EncodingKind::Utf8;
    std::bitset<256> leadBytes; // only for DoubleByte
    std::string iconvName = "UTF-8";
};

// The encoding a character set name stands for. ASCII and the empty name count as UTF-8, as Qt
// treats them; a name this table does not know is taken as a single-byte set.
LocaleEncoding EncodingOf(const std::string& codeset);

// Fixes the program's encoding to that of the current locale; called once at start-up, after
// setlocale, before any text is matched, cut or converted.
void FixLocaleEncoding();

// Fixes the program's encoding to the given one (for tests).
void FixLocaleEncoding(const LocaleEncoding& encoding);

// The encoding fixed at start-up; until then that of the program's own texts (SourceCodeset).
const LocaleEncoding& ProgramEncoding();

} // namespace sys
