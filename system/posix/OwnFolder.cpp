#include "system/OwnFolder.h"

#include "system/Folders.h"
#include "system/InOutError.h"
#include "system/posix/FolderListing.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace sys {

namespace {

// "" when status is of a thing the user running the program owns and nobody else may write.
std::string NotOwnBecause(const struct stat& status) {
    if (status.st_uid != ::geteuid()) {
        return "gehört einem anderen Benutzer (Nummer " + std::to_string(status.st_uid) + ")";
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "ist auch für andere Benutzer beschreibbar";
    }
    return "";
}

// "" when a folder above a state folder is safe: root's or the user's, and writable by nobody
// else unless it has the sticky bit.
std::string UnsafeAboveBecause(const struct stat& status) {
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return "gehört einem anderen Benutzer (Nummer " + std::to_string(status.st_uid) + ")";
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
        return "ist auch für andere Benutzer beschreibbar";
    }
    return "";
}

// The path of an open folder, as the kernel knows it; "" when it cannot tell.
std::string OpenFolderPath(int fd) {
    char path[4096];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
}

// Checks the folder open as fd (it is closed) and every folder above it: the folders that
// really hold the state folder, through ".." of each, whatever links its path went through.
void CheckFoldersFrom(int fd, const std::string& stateFolder) {
    for (;;) {
        struct stat status;
        if (::fstat(fd, &status) != 0) {
            const int error = errno;
            ::close(fd);
            RaiseInOutError(error, stateFolder);
        }
        if (const std::string why = UnsafeAboveBecause(status); !why.empty()) {
            const std::string name = OpenFolderPath(fd);
            ::close(fd);
            RefuseStateFolder(stateFolder, "der Ordner »" + Bytes(name) + "« darüber " +
                                               Message::FromSource(why));
        }
        const int above = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat aboveStatus;
        const bool opened = above >= 0 && ::fstat(above, &aboveStatus) == 0;
        const int error = errno;
        ::close(fd);
        if (!opened) {
            if (above >= 0) {
                ::close(above);
            }
            RaiseInOutError(error, stateFolder);
        }
        if (aboveStatus.st_dev == status.st_dev && aboveStatus.st_ino == status.st_ino) {
            ::close(above);
            return; // the root is its own parent
        }
        fd = above;
    }
}

bool IsVolatileType(const struct statfs& system) {
    return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
}

} // namespace

void CheckFoldersAbove(const std::string& path) {
    std::string above = path;
    for (;;) {
        const std::size_t slash = above.rfind('/');
        above = slash == std::string::npos ? "." : (slash == 0 ? "/" : above.substr(0, slash));
        const int fd = ::open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            CheckFoldersFrom(fd, path);
            return;
        }
        if (errno != ENOENT || above == "/" || above == ".") {
            RaiseInOutError(errno, path);
        }
    }
}

OwnFolder::OwnFolder(const std::string& path, bool create) : path_(path) {
    if (create) {
        CheckFoldersAbove(path);
        MakeFolders(path);
    }
    // O_NOFOLLOW: a link as the folder's last part fails to open; lstat then tells why.
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            RefuseStateFolder(path, "er ist eine symbolische Verknüpfung, kein echter Ordner");
        }
        if (error == ENOTDIR) {
            RefuseStateFolder(path, "er ist kein Ordner");
        }
        RaiseInOutError(error, path);
    }
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        RaiseInOutError(error, path);
    }
    if (const std::string why = NotOwnBecause(status); !why.empty()) {
        ::close(fd_);
        fd_ = -1;
        RefuseStateFolder(path, "er " + Message::FromSource(why));
    }
    const int above = ::openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    try {
        if (above < 0) {
            RaiseInOutError(errno, path);
        }
        CheckFoldersFrom(above, path);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

OwnFolder::~OwnFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<std::string> OwnFolder::Entries() const {
    // A listing of its own: fdopendir takes the descriptor it is given.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (folder == nullptr) {
        const int error = errno;
        if (listing >= 0) {
            ::close(listing);
        }
        RaiseInOutError(error, path_);
    }
    return ReadAndCloseListing(folder);
}

void OwnFolder::CheckEntry(const std::string& name, File* opened) const {
    struct stat status;
    if (::fstatat(fd_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        RaiseInOutError(errno, path_ + "/" + name);
    }
    const Message quoted = "»" + Bytes(name) + "« darin ";
    if (S_ISLNK(status.st_mode)) {
        RefuseStateFolder(path_, quoted + "ist eine symbolische Verknüpfung");
    }
    if (!S_ISREG(status.st_mode)) {
        RefuseStateFolder(path_, quoted + "ist keine gewöhnliche Datei");
    }
    if (const std::string why = NotOwnBecause(status); !why.empty()) {
        RefuseStateFolder(path_, quoted + Message::FromSource(why));
    }
    // Inode, size and modification time, not the device: what a handle's identity calls its
    // device need not be st_dev.
    if (opened != nullptr) {
        const FileIdentity identity = opened->Identity();
        if (identity.inode != status.st_ino ||
            identity.size != static_cast<std::uint64_t>(status.st_size) ||
            identity.modifiedNanoseconds !=
                std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec) {
            RefuseStateFolder(path_,
                              quoted + "wurde beim Öffnen gegen eine andere Datei getauscht");
        }
    }
}

bool OwnFolder::Volatile() const {
    struct statfs system;
    return ::fstatfs(fd_, &system) == 0 && IsVolatileType(system);
}

bool OnVolatileFileSystem(const std::string& path) {
    struct statfs system;
    return ::statfs(path.c_str(), &system) == 0 && IsVolatileType(system);
}

} // namespace sys
