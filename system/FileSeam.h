#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sys {

// A seam for tests: while one is active, every File records the sizes of its transfers and
// can be made to fail or cut short a chosen write(2) call, or to kill the whole process at a
// chosen step, as a crash or a power cut would end it. Nothing is active in the program.
struct FileSeam {
    // "read N" (bytes delivered), "write N" (bytes handed to File::Write), "reserve N",
    // "truncate N", "flush", "flush file system", in the order they happened. Tests may add
    // their own entries.
    std::vector<std::string> calls;

    // Every recorded call and every write(2) is a step, counted from 1; the process kills
    // itself with SIGKILL when it is about to take step killAtStep (0: never).
    int steps = 0;
    int killAtStep = 0;

    // The write(2) calls are counted from 1 across all files while the seam is active.
    int writeCalls = 0;
    // The call with this number fails with failErrno (0: none fails); with failLaterWrites,
    // so does every call after it.
    int failWrite = 0;
    bool failLaterWrites = false;
    int failErrno = 0;
    // The flushes (of a file or of its file system) are counted from 1 in the same way; those
    // with these numbers fail with failErrno, each once, as a disk reports a failed write-back
    // once.
    int flushCalls = 0;
    std::vector<int> failFlushes;
    // The call with this number accepts only shortWriteBytes of the bytes offered (0: none).
    int shortWrite = 0;
    std::size_t shortWriteBytes = 0;

    // Runs once, just before the next File::TryLockForWriting asks for its lock, as another
    // program may act between the open and the lock.
    std::function<void()> beforeTryLock;
};

// Null unless a test activates a seam.
extern FileSeam* ActiveFileSeam;

// Called by each backend's flushes: whether the active seam fails this one.
inline bool SeamFailsFlush() {
    if (ActiveFileSeam == nullptr) {
        return false;
    }
    const std::vector<int>& failing = ActiveFileSeam->failFlushes;
    return std::find(failing.begin(), failing.end(), ++ActiveFileSeam->flushCalls) != failing.end();
}

// Called by each backend's File::TryLockForWriting before it asks for the lock.
inline void RunSeamBeforeTryLock() {
    if (ActiveFileSeam != nullptr && ActiveFileSeam->beforeTryLock) [[unlikely]] {
        const std::function<void()> once = std::exchange(ActiveFileSeam->beforeTryLock, {});
        once();
    }
}

} // namespace sys
