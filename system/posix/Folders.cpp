/*
 * Finds the folder for the program's saved state and wraps the system's folder and file-name
 * calls, raising most failures with errno and the path concerned. StateFolder only composes a
 * name; MakeFolders is what creates the folders on the disk. FolderEntries opens a listing and
 * hands it to ReadAndCloseListing, which closes it. Nothing is remembered between calls.
 */
#include "system/Folders.h"

#include "system/InOutError.h"
#include "system/posix/FolderListing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

std::string HomeFolder() {
    // A relative or empty HOME is passed over, since its meaning would change with the current
    // folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return "/";
}

} // namespace

std::string StateFolder() {
    // Unset, empty or relative falls back to the home folder: HOME=/home/a gives
    // /home/a/.local/state/wandelwerk.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/wandelwerk";
    }
    return HomeFolder() + "/.local/state/wandelwerk";
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string LastPathPart(const std::string& path) {
    // "a/b" gives "b", "b" gives itself and "a/" gives "".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void MakeFolders(const std::string& path) {
    // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then, with end at npos,
    // "/a/b".
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            RaiseInOutError(errno, folder);
        }
        if (end == std::string::npos) {
            break;
        }
    }
    // EEXIST above also comes from a plain file of that name, so the last part is looked at; stat
    // follows a link to a folder.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        RaiseInOutError(errno, path);
    }
    if (!S_ISDIR(status.st_mode)) {
        RaiseInOutError(ENOTDIR, path);
    }
}

std::vector<std::string> ReadAndCloseListing(DIR* folder) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    return names;
}

std::vector<std::string> FolderEntries(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        RaiseInOutError(errno, path);
    }
    return ReadAndCloseListing(folder);
}

// The kernel checks and renames in one step, so a file that appears at the target meanwhile is not
// overwritten; false means the target exists.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    RaiseInOutError(errno, to);
}

void RemoveFile(const std::string& path) {
    // A file already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        RaiseInOutError(errno, path);
    }
}

// rmdir(2) refuses a folder that is not empty, atomically, so a file created in it meanwhile
// keeps it.
void RemoveFolderIfEmpty(const std::string& path) noexcept {
    (void)::rmdir(path.c_str());
}

void FlushFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        RaiseInOutError(errno, path);
    }
    const int result = ::fsync(fd);
    // Kept because close may change errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        RaiseInOutError(error, path);
    }
}

} // namespace sys
