#pragma once

#include <cstddef>
#include <string>

namespace sys {

// The first bytes of text, at most maxBytes of them, never ending inside a character of
// the program's encoding (UTF-8 or a double-byte set); single-byte sets cut anywhere.
std::string CutText(const std::string& text, std::size_t maxBytes);

// A text of the program's own as its source spells it (UTF-8; Windows-1252 in the Windows
// build) in the program's encoding, ready to be joined with file names and typed text, which
// are bytes in that encoding already. A character the encoding lacks takes its NearestAscii
// spelling, so "ü" is "ue" in Shift_JIS. ASCII text comes back unchanged.
std::string ToProgramEncoding(const std::string& sourceText);

// How a character is spelt in ASCII where the encoding lacks it: the German letters as German
// spells them without umlauts ("ae", "Oe", "ss"), quotation marks as '"' or '\'', a dash as
// "-", "→" as "->", "…" as "...", "€" as "EUR"; any other character as "?".
std::string NearestAscii(char32_t character);

} // namespace sys
