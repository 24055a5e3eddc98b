#pragma once

#include <cstddef>
#include <string>

namespace sys {

// The first bytes of text, at most maxBytes of them, never ending inside a character of
// the program's encoding (UTF-8 or a double-byte set); single-byte sets cut anywhere.
std::string CutText(const std::string& text, std::size_t maxBytes);

} // namespace sys
