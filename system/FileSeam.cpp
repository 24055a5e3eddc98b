/*
 * Counts steps, writes, flushes and reads under one mutex, and decides from these counts which
 * call fails, is cut short or ends the process.
 */
#include "system/FileSeam.h"

#include <algorithm>

namespace sys {

FileSeam* ActiveFileSeam = nullptr;

// Takes no lock itself: the caller must hold the mutex.
void FileSeam::TakeStep() {
    if (std::this_thread::get_id() != owner) {
        return;
    }
    ++steps;
    if (steps == killAtStep) {
        KillThisProcess();
    }
}

void FileSeam::Record(std::string operation) {
    const std::lock_guard lock(mutex);
    TakeStep();
    calls.push_back(std::move(operation));
}

// Leaves the locking to the other overload: the mutex is not recursive, so it must not be held
// here as well.
void FileSeam::Record(const char* operation, std::uint64_t bytes) {
    Record(std::string(operation) + " " + std::to_string(bytes));
}

FileSeam::WriteCall FileSeam::Write(std::size_t count) {
    const std::lock_guard lock(mutex);
    TakeStep();
    const int call = ++writeCalls;
    // With failWrite 3, call 3 alone fails; with failLaterWrites too, calls 3, 4, 5 and so on.
    if (failWrite != 0 && (call == failWrite || (failLaterWrites && call > failWrite))) {
        return {failErrno, 0};
    }
    if (call == shortWrite && shortWriteBytes < count) {
        return {0, shortWriteBytes};
    }
    return {0, count};
}

// Takes no step, unlike Write, so a flush counted here never triggers killAtStep.
int FileSeam::Flush() {
    const std::lock_guard lock(mutex);
    const int call = ++flushCalls;
    return std::find(failFlushes.begin(), failFlushes.end(), call) != failFlushes.end() ? failErrno
                                                                                        : 0;
}

int FileSeam::Read(const std::string& name) {
    const std::lock_guard lock(mutex);
    if (failReadsOf.empty() || name != failReadsOf) {
        return 0;
    }
    ++readCalls;
    return failRead == 0 || readCalls == failRead ? failErrno : 0;
}

std::vector<std::string> FileSeam::Calls() {
    const std::lock_guard lock(mutex);
    return calls;
}

} // namespace sys
