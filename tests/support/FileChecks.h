#pragma once

// Checks of the file layer: bytes of every value, the descriptors a process holds, and code
// run in a forked child.

#include "tests/support/Files.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

// Bytes of every value, zero bytes included, in a pattern that does not repeat per chunk.
inline std::string AllByteValues(std::size_t size, unsigned seed = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256 + seed) & 0xff);
    }
    return bytes;
}

#ifdef _WIN32
// The handles the process holds: a file left open shows as one more.
inline int OpenDescriptorCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
}
#else
inline int OpenDescriptorCount() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder) != nullptr) {
            ++count;
        }
        ::closedir(folder);
    }
    return count;
}

// Runs body in a forked child and hands back what it returned: "" when all went well, a
// description of the fault otherwise, or "SKIP: reason". The child leaves with _exit, so
// no test teardown runs twice.
inline std::string RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return "fork failed";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("unexpected exception: ") + error.what();
        } catch (...) {
            result = "unexpected exception";
        }
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char block[512];
    ssize_t n;
    while ((n = ::read(channel[0], block, sizeof block)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        result.append(block, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return "child killed by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

// Ends the test as skipped or failed according to what RunInChild handed back.
#define EXPECT_CHILD_OK(result)                                                                    \
    do {                                                                                           \
        const std::string childResult = (result);                                                  \
        if (childResult.rfind("SKIP: ", 0) == 0) {                                                 \
            GTEST_SKIP() << childResult.substr(6);                                                 \
        }                                                                                          \
        EXPECT_EQ(childResult, "");                                                                \
    } while (false)
#endif

} // namespace testsupport
