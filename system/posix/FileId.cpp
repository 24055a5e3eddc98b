/*
 * Tells files apart by device and inode number; stat follows symbolic links, so a link and its
 * target share one id.
 */
#include "system/FileId.h"

#include "system/InOutError.h"

#include <cerrno>
#include <sys/stat.h>

namespace sys {

FileId IdentifyFile(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        RaiseInOutError(errno, name);
    }
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace sys
