#pragma once

#include <dirent.h>
#include <string>
#include <vector>

namespace sys {

// The names in an open listing but "." and "..", in the order the system gives them; closes
// the listing.
std::vector<std::string> ReadAndCloseListing(DIR* folder);

} // namespace sys
