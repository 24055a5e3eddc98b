#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The characters the file-open dialog may fill with the folder, every chosen name and their
// separators.
inline constexpr std::size_t DialogBufferChars = 65519;

// Whether a byte starts a two-byte character in the system's ANSI code page.
using LeadBytePredicate = std::function<bool(unsigned char)>;

// The full paths of a GetOpenFileNameA answer: either one full path, or a folder followed
// by bare names ("folder\0a\0b\0\0"). Each name is joined to the folder with one backslash,
// none added after a folder that ends in one; a name that is itself a full path is taken
// unchanged. An answer with no closing double zero inside the buffer gives no files.
std::vector<std::string> JoinDialogNames(std::string_view buffer,
                                         const LeadBytePredicate& isLeadByte);
