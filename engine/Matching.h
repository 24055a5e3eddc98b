#pragma once

#include <bitset>
#include <cstddef>
#include <string>

// Set once at start-up from the locale's character set; only read afterwards.
extern bool DoubleByteMode;
extern std::bitset<256> LeadByteSet;

// From the program's encoding (sys::ProgramEncoding), fixed at start-up.
void SetUpDoubleByteMode();
// The same for a named character set, as nl_langinfo(CODESET) names it.
void SetUpDoubleByteMode(const std::string& codeset);

// 1-based position of the first occurrence of fragment in the text of content before its
// first zero byte; 0 when there is none or the fragment is empty. In double-byte mode an
// occurrence that begins on a trail byte is passed over.
std::size_t FindFragment(const std::string& fragment, const std::string& content);

// content with every occurrence of fragment replaced, left to right without overlap,
// each search confined to the rest before its first zero byte.
std::string ReplaceAllFragments(const std::string& content, const std::string& fragment,
                                const std::string& replacement);
