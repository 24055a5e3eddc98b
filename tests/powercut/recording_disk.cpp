// A disk that remembers every write and flush, in order, for replaying power cuts.
//
//   recording_disk IMAGE LOG MOUNTPOINT [FAIL_AT FAIL_MS [SPARED_FROM SPARED_TO]]
//
// Mounts a FUSE file system at MOUNTPOINT that holds one file, "disk", whose bytes are those of
// IMAGE. A loop device over that file is a block device: the file system on it hands every write
// straight through (direct I/O, one request at a time) and every flush of its own (a journal
// commit, fsync, fdatasync, syncfs) as an fsync. Each write goes to IMAGE and is appended to LOG,
// as are the flushes; the format is in PowerCutLog.h. Runs in the foreground until unmounted.
// With FAIL_AT, the disk fails for a moment, as a loose cable or a failing sector makes it:
// from the FAIL_AT-th request (writes and flushes counted from 1) on, for FAIL_MS
// milliseconds, every write and flush answers EIO and changes nothing. With SPARED_FROM and
// SPARED_TO, only sectors fail: the writes to the bytes from SPARED_FROM up to SPARED_TO (the
// file system's own journal) and every flush still succeed, so that the file system lives on
// and a failed write-back of a file's data is all there is to it.
#define FUSE_USE_VERSION 31

#include "tests/powercut/PowerCutLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fuse.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const DiskName = "/disk";
int Image = -1;
int Log = -1;
off_t ImageSize = 0;

long FailAt = 0;
std::chrono::milliseconds FailFor{0};
long Requests = 0;
std::chrono::steady_clock::time_point FailUntil;
off_t SparedFrom = 0;
off_t SparedTo = 0;

bool Failing() {
    const auto now = std::chrono::steady_clock::now();
    if (++Requests == FailAt) {
        FailUntil = now + FailFor;
    }
    return FailAt != 0 && Requests >= FailAt && now < FailUntil;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AppendEntry(char kind, std::uint64_t offset, const char* data, std::uint32_t size) {
    powercut::EntryHead head{};
    head.kind = kind;
    head.offset = offset;
    head.size = size;
    return WriteAll(Log, &head, sizeof head) && WriteAll(Log, data, size);
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, DiskName) == 0) {
        status->st_mode = S_IFREG | 0600;
        status->st_nlink = 1;
        status->st_size = ImageSize;
        return 0;
    }
    return -ENOENT;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) {
        return -ENOENT;
    }
    fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, DiskName + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int Open(const char* path, fuse_file_info* info) {
    if (std::strcmp(path, DiskName) != 0) {
        return -ENOENT;
    }
    // No page cache between the loop device and this process: every write arrives here as it
    // is issued, and a flush finds nothing held back.
    info->direct_io = 1;
    return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
    const ssize_t n = ::pread(Image, buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* data, std::size_t size, off_t offset, fuse_file_info*) {
    if (offset < 0 || offset + static_cast<off_t>(size) > ImageSize) {
        return -ENOSPC;
    }
    if (Failing() && (offset + static_cast<off_t>(size) <= SparedFrom || offset >= SparedTo)) {
        return -EIO;
    }
    if (::pwrite(Image, data, size, offset) != static_cast<ssize_t>(size) ||
        !AppendEntry(powercut::WriteEntry, static_cast<std::uint64_t>(offset), data,
                     static_cast<std::uint32_t>(size))) {
        return -EIO;
    }
    return static_cast<int>(size);
}

int Flush(const char*, int, fuse_file_info*) {
    if (Failing() && SparedTo == 0) {
        return -EIO;
    }
    return AppendEntry(powercut::FlushEntry, 0, nullptr, 0) ? 0 : -EIO;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: recording_disk IMAGE LOG MOUNTPOINT [FAIL_AT FAIL_MS "
                             "[SPARED_FROM SPARED_TO]]\n");
        return 2;
    }
    if (argc >= 6) {
        FailAt = std::atol(argv[4]);
        FailFor = std::chrono::milliseconds(std::atol(argv[5]));
    }
    if (argc == 8) {
        SparedFrom = static_cast<off_t>(std::atoll(argv[6]));
        SparedTo = static_cast<off_t>(std::atoll(argv[7]));
    }
    Image = ::open(argv[1], O_RDWR | O_CLOEXEC);
    Log = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    struct stat status {};
    if (Image < 0 || Log < 0 || ::fstat(Image, &status) != 0) {
        std::perror("recording_disk");
        return 1;
    }
    ImageSize = status.st_size;

    fuse_operations operations{};
    operations.getattr = GetAttributes;
    operations.readdir = ReadFolder;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.fsync = Flush;
    std::string program = argv[0];
    std::string mountPoint = argv[3];
    std::string foreground = "-f";
    std::string singleThreaded = "-s";
    char* fuseArgs[] = {program.data(), foreground.data(), singleThreaded.data(), mountPoint.data(),
                        nullptr};
    return fuse_main(4, fuseArgs, &operations, nullptr);
}
