// Preloaded into the program (LD_PRELOAD) by the tests that act while it writes a file: holds
// the program's thread inside one write(2) into a named file until the test lets it go. Only
// that thread waits; the program's other threads (the one reading its X connection among them)
// go on.
//
// HOLD_WRITES_FOLDER names a folder. A file NAME in it holding a number OFFSET asks to hold the
// first write into a file called NAME (in any folder) that begins at OFFSET or later. When that
// write comes, the request is renamed to NAME.held, and the write waits until NAME.held is
// removed; then it goes on as asked. Every write is held at most once: the request is gone.
// A hold nobody lets go of within two minutes ends the program, so that a test that died
// leaves no program waiting for ever.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall RealWrite() {
    static const auto real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
    return real;
}

const char* Folder() {
    static const char* const folder = std::getenv("HOLD_WRITES_FOLDER");
    return folder;
}

// The name of the file the descriptor writes, looked up again only when it is another file.
struct Known {
    dev_t device = 0;
    ino_t inode = 0;
    std::string request; // the path its request would have in the folder
};
thread_local Known Last;

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The offset a request asks for; -1 when there is none or it cannot be read.
long long RequestedOffset(const std::string& request) {
    const int fd = ::open(request.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) {
        return -1;
    }
    return std::strtoll(text, nullptr, 10);
}

void WaitForRelease(const std::string& held) {
    const std::time_t deadline = std::time(nullptr) + 120;
    while (Exists(held)) {
        if (std::time(nullptr) > deadline) {
            std::fprintf(stderr, "hold_writes: nobody let go of %s in two minutes\n", held.c_str());
            std::_Exit(99);
        }
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

void HoldIfAsked(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    if (status.st_dev != Last.device || status.st_ino != Last.inode || Last.request.empty()) {
        char path[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        if (length <= 0) {
            return;
        }
        path[length] = '\0';
        const char* slash = std::strrchr(path, '/');
        Last = {status.st_dev, status.st_ino,
                std::string(Folder()) + "/" + (slash != nullptr ? slash + 1 : path)};
    }
    if (!Exists(Last.request)) {
        return;
    }
    const long long offset = RequestedOffset(Last.request);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || at < offset) {
        return;
    }
    const std::string held = Last.request + ".held";
    if (::rename(Last.request.c_str(), held.c_str()) != 0) {
        return;
    }
    WaitForRelease(held);
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer,
                                                                size_t count) {
    if (Folder() != nullptr) {
        const int saved = errno;
        HoldIfAsked(fd);
        errno = saved;
    }
    return RealWrite()(fd, buffer, count);
}
