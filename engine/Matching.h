#pragma once

// Fragment matching and replacement over byte strings.
//
// The searchable text of a byte string is its bytes before its first zero byte (all of it
// when it holds none). An occurrence of a fragment is a stretch of the searchable text that
// equals the fragment byte for byte; occurrences are taken from left to right without
// overlap, and an empty fragment has none. In double-byte mode an occurrence that begins on
// the trail byte of a double-byte character is passed over, byte types being reckoned from
// the start of the text searched. A rest is what follows an occurrence: replacing searches
// each rest as a text of its own.
//
// The parts: FragmentMatcher (engine/FragmentMatcher.h) is built once per fragment and
// never changes; TextScan (engine/TextScan.h) is one forward pass over one text, whole or
// piece by piece, with CharacterStartTracker as its double-byte accept rule. The functions
// below are short loops over a scan.

#include "engine/TextScan.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Set once at start-up from the locale's character set; only read afterwards.
extern bool DoubleByteMode;
extern std::bitset<256> LeadByteSet;

// From the program's encoding (sys::ProgramEncoding), fixed at start-up.
void SetUpDoubleByteMode();
// The same for a named character set, as nl_langinfo(CODESET) names it.
void SetUpDoubleByteMode(const std::string& codeset);

// The lead bytes of the trail-byte rule in force, or null in single-byte mode.
const std::bitset<256>* LeadBytesInForce();

// Whether fragment can have an occurrence at all: it is not empty and holds no zero byte,
// which can never lie inside a searchable text.
bool CanMatch(const std::string& fragment);

// Hands use the position of each occurrence that scan finds in view up to end (as
// TextScan::Find takes them), in order, each rest searched as a text of its own.
template <class Use>
void ForEachOccurrence(TextScan& scan, const unsigned char* view, std::size_t base, std::size_t end,
                       std::size_t fragmentLength, Use&& use) {
    for (std::size_t found; (found = scan.Find(view, base, end)) != TextScan::npos;) {
        use(found);
        scan.RestartAt(found + fragmentLength);
    }
}

// The 1-based position of the first occurrence of fragment in content; 0 when there is none.
std::size_t FindFragment(const std::string& fragment, const std::string& content);

// content with every occurrence of fragment replaced by replacement, each rest searched
// anew; the zero byte that ends a searchable text and every byte after it stay as they are.
std::string ReplaceAllFragments(const std::string& content, const std::string& fragment,
                                const std::string& replacement);

struct ReplacementChecksums {
    std::uint32_t originalCrc = 0;
    std::uint64_t newLength = 0;
    std::uint32_t newCrc = 0;
    bool allFound = true; // every occurrence went to found
};

// The CRC-32C of content, and the length and CRC-32C of ReplaceAllFragments (content,
// fragment, replacement), from one walk that checksums each byte of content once and makes
// no result. With found, the position of each occurrence goes there, in order, unless there
// are more than mostFound: then found is left empty and allFound false. A result too large
// to hold raises bad_alloc first, as making it would.
ReplacementChecksums ChecksumOriginalAndReplaced(const std::string& content,
                                                 const std::string& fragment,
                                                 const std::string& replacement,
                                                 std::vector<std::size_t>* found = nullptr,
                                                 std::size_t mostFound = 0);
