// A FUSE file system of a few files that read slowly, so that a test can watch the window
// while the program reads one: every read waits the given time before it delivers, and a
// read in a file's second half also as long as the hold folder holds a file of its name, so
// that the reader is caught midway. Each file holds only '.' bytes. A read that delivers
// nothing (the reader has reached the end) is noted as the file's name on a line of the log.
// Usage: slow_files MOUNTPOINT LOG MICROSECONDS-PER-READ HOLD-FOLDER NAME=BYTES...
#define FUSE_USE_VERSION 31
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuse3/fuse.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct SlowFile {
    std::string name;
    off_t size;
};

std::vector<SlowFile> Files;
std::string LogPath;
std::string HoldFolder;
useconds_t ReadDelay = 0;

bool Held(const SlowFile& file) {
    struct stat status {};
    return stat((HoldFolder + "/" + file.name).c_str(), &status) == 0;
}

const SlowFile* Find(const char* path) {
    for (const SlowFile& file : Files) {
        if (path[0] == '/' && file.name == path + 1) {
            return &file;
        }
    }
    return nullptr;
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
    *status = {};
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    const SlowFile* file = Find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    status->st_mode = S_IFREG | 0644;
    status->st_nlink = 1;
    status->st_size = file->size;
    return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) {
        return -ENOENT;
    }
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const SlowFile& file : Files) {
        fill(buffer, file.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

// Opened for reading and writing as the program opens every file; nothing is ever written.
int Open(const char* path, fuse_file_info* info) {
    if (Find(path) == nullptr) {
        return -ENOENT;
    }
    info->direct_io = 1;
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    const SlowFile* file = Find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    if (offset >= file->size) {
        if (FILE* log = std::fopen(LogPath.c_str(), "a")) {
            std::fprintf(log, "%s\n", file->name.c_str());
            std::fclose(log);
        }
        return 0;
    }
    do {
        usleep(ReadDelay);
    } while (offset >= file->size / 2 && Held(*file));
    const auto delivered =
        static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), file->size - offset));
    std::memset(buffer, '.', delivered);
    return static_cast<int>(delivered);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: slow_files MOUNTPOINT LOG MICROSECONDS HOLD-FOLDER NAME=BYTES...\n");
        return 2;
    }
    LogPath = argv[2];
    ReadDelay = static_cast<useconds_t>(std::strtoul(argv[3], nullptr, 10));
    HoldFolder = argv[4];
    for (int i = 5; i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (equals == nullptr) {
            std::fprintf(stderr, "slow_files: %s is not NAME=BYTES\n", argv[i]);
            return 2;
        }
        Files.push_back({std::string(argv[i], static_cast<std::size_t>(equals - argv[i])),
                         static_cast<off_t>(std::strtoll(equals + 1, nullptr, 10))});
    }
    fuse_operations operations{};
    operations.getattr = GetAttributes;
    operations.readdir = ReadFolder;
    operations.open = Open;
    operations.read = Read;
    char name[] = "slow_files";
    char foreground[] = "-f";
    char* fuseArguments[] = {name, foreground, argv[1], nullptr};
    return fuse_main(3, fuseArguments, &operations, nullptr);
}
