#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sys {

// A seam for tests: while one is active, every File records the sizes of its transfers and
// can be made to fail or cut short a chosen write(2) call, or to kill the whole process at a
// chosen step, as a crash or a power cut would end it. Nothing is active in the program.
//
// The search's read-ahead threads read while the seam is active, so every field below is
// read and changed under mutex once the seam is active. Only the calls of the thread that
// made the seam are steps: the other threads only read, and their place among the steps would
// differ from run to run, while a kill between two reads leaves the disk as a kill at the next
// step does.
struct FileSeam {
    // "read N" (bytes delivered), "write N" (bytes handed to File::Write), "reserve N",
    // "truncate N", "flush", in the order they happened. Tests may add their own entries.
    std::vector<std::string> calls;

    // Every call recorded and every write(2) made on the owner thread is a step, counted from
    // 1; the process kills itself with SIGKILL when it is about to take step killAtStep (0:
    // never).
    int steps = 0;
    int killAtStep = 0;

    // The write(2) calls are counted from 1 across all files while the seam is active.
    int writeCalls = 0;
    // The call with this number fails with failErrno (0: none fails); with failLaterWrites,
    // so does every call after it.
    int failWrite = 0;
    bool failLaterWrites = false;
    int failErrno = 0;
    // The flushes are counted from 1 in the same way; those with these numbers fail with
    // failErrno, each once, as a disk reports a failed write-back once.
    int flushCalls = 0;
    std::vector<int> failFlushes;
    // The call with this number accepts only shortWriteBytes of the bytes offered (0: none).
    int shortWrite = 0;
    std::size_t shortWriteBytes = 0;

    // The File::Read calls of the file named failReadsOf, on any thread, are counted from 1 in
    // readCalls; the one with number failRead fails with failErrno before it reads, or every
    // one when failRead is 0.
    std::string failReadsOf;
    int readCalls = 0;
    int failRead = 0;

    // Runs once, just before the next File::TryLockForWriting asks for its lock, as another
    // program may act between the open and the lock.
    std::function<void()> beforeTryLock;

    std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;

    // Records one call, a step on the owner thread.
    void Record(std::string operation);
    void Record(const char* operation, std::uint64_t bytes);

    // What the seam makes of one write(2) of count bytes: a step on the owner thread, then
    // the error it fails with (0: none) and how many of the bytes it may take.
    struct WriteCall {
        int failErrno;
        std::size_t count;
    };
    WriteCall Write(std::size_t count);

    // Counts one flush; the error the seam fails it with (0: none).
    int Flush();

    // Counts one read of the named file; the error the seam fails it with (0: none).
    int Read(const std::string& name);

    // A copy of calls, taken under the lock.
    std::vector<std::string> Calls();

private:
    void TakeStep();
};

// Null unless a test activates a seam.
extern FileSeam* ActiveFileSeam;

// Ends this process at once, as SIGKILL would; each backend has its own.
[[noreturn]] void KillThisProcess();

// Called by each backend's flushes: the error the active seam fails this one with (0: none).
inline int SeamFlushError() {
    return ActiveFileSeam != nullptr ? ActiveFileSeam->Flush() : 0;
}

// Called by each backend's File::Read before it reads: the error the active seam fails this
// one with (0: none).
inline int SeamReadError(const std::string& name) {
    return ActiveFileSeam != nullptr ? ActiveFileSeam->Read(name) : 0;
}

// Called by each backend's File::TryLockForWriting before it asks for the lock.
inline void RunSeamBeforeTryLock() {
    if (ActiveFileSeam != nullptr && ActiveFileSeam->beforeTryLock) [[unlikely]] {
        const std::function<void()> once = std::exchange(ActiveFileSeam->beforeTryLock, {});
        once();
    }
}

} // namespace sys
