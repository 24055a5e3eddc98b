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

// The lead-byte ranges of a double-byte character set (Shift_JIS, GBK, Big5, EUC-KR and
// their code-page names); empty for UTF-8 and every single-byte set.
std::vector<ByteRange> LeadByteRanges(const std::string& codeset);

// Every byte value of those ranges; empty for UTF-8 and every single-byte set.
std::bitset<256> LeadBytes(const std::string& codeset);

} // namespace sys
