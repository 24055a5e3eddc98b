/*
 * Holds a folder open by descriptor, after checking that it is a real folder which the user owns
 * and nobody else may write. The constructor checks what it has opened, not the path a second
 * time, and the methods work from that descriptor, so they stay with the same folder even if its
 * path is later renamed or replaced. path_ then serves only for messages. Unsuitable things go to
 * RefuseStateFolder with a reason, failed system calls to RaiseInOutError.
 */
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
        // The reasons lack a subject: the constructor puts "er " before them, CheckEntry the
        // quoted entry name.
        return "gehört einem anderen Benutzer (Nummer " + std::to_string(status.st_uid) + ")";
    }
    // Mode 0664 is refused for its group bit 0020; 0644 passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "ist auch für andere Benutzer beschreibbar";
    }
    return "";
}

bool IsVolatileType(const struct statfs& system) {
    // Both file systems keep their files in memory, so these do not outlast a restart.
    return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
}

} // namespace

OwnFolder::OwnFolder(const std::string& path, bool create) : path_(path) {
    if (create) {
        MakeFolders(path);
    }
    // O_NOFOLLOW: a link as the folder's last part fails to open; lstat then tells why.
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved first, as lstat may overwrite errno.
        const int error = errno;
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            RefuseStateFolder(path, "er ist eine symbolische Verknüpfung, kein echter Ordner");
        }
        // With O_DIRECTORY a link can fail with ENOTDIR too, so links are told apart before this.
        if (error == ENOTDIR) {
            RefuseStateFolder(path, "er ist kein Ordner");
        }
        RaiseInOutError(error, path);
    }
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        const int error = errno;
        ::close(fd_);
        // A constructor that throws gets no destructor call, so the descriptor must be closed
        // here.
        fd_ = -1;
        RaiseInOutError(error, path);
    }
    if (const std::string why = NotOwnBecause(status); !why.empty()) {
        ::close(fd_);
        fd_ = -1;
        RefuseStateFolder(path, "er " + Message::FromSource(why));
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
    // Opening "." anew also gives each listing its own read position, which a duplicate of fd_
    // would share.
    DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (folder == nullptr) {
        const int error = errno;
        // fdopendir owns the descriptor only if it succeeds; after a failure it is still ours to
        // close.
        if (listing >= 0) {
            ::close(listing);
        }
        RaiseInOutError(error, path_);
    }
    return ReadAndCloseListing(folder);
}

// Looks the name up in the held folder without following a link. With opened null only the name is
// checked; otherwise it must also still lead to the file that opened holds.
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
        // Times are compared in nanoseconds: 2 s and 5 ns become 2000000005. A write between the
        // two looks would also count as a difference.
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
    // A failed query counts as not volatile.
    return ::fstatfs(fd_, &system) == 0 && IsVolatileType(system);
}

bool OnVolatileFileSystem(const std::string& path) {
    struct statfs system;
    return ::statfs(path.c_str(), &system) == 0 && IsVolatileType(system);
}

} // namespace sys
