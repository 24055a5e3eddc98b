#pragma once

#include <bitset>
#include <cstddef>
#include <string>

// The matching rules followed step by step, slowly and without any cleverness, to compare
// the fast code against.
std::size_t ReferenceFindFragment(const std::string& fragment, const std::string& content,
                                  bool doubleByteMode, const std::bitset<256>& leadBytes);

std::string ReferenceReplaceAllFragments(const std::string& content, const std::string& fragment,
                                         const std::string& replacement, bool doubleByteMode,
                                         const std::bitset<256>& leadBytes);
