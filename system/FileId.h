#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace sys {

// Which file a name reaches, through any links: two names of one file share it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

FileId IdentifyFile(const std::string& name);

} // namespace sys
