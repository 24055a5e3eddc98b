#include "engine/SearchReader.h"

#include "engine/BlockSearch.h"
#include "engine/Matching.h"
#include "engine/WholeFile.h"
#include "system/File.h"
#include "system/InOutError.h"
#include "system/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

namespace {

void NoPaintPump() {}

PaintPump CurrentPaintPump = NoPaintPump;

// A 4 KiB-aligned block: read(2) into a misaligned buffer copies at a quarter of the speed.
constexpr std::size_t BufferAlignment = 4096;

} // namespace

void SearchReadAhead::AlignedFree::operator()(unsigned char* buffer) const {
    ::operator delete[](buffer, std::align_val_t(BufferAlignment));
}

SearchReadAhead::ReadBuffer SearchReadAhead::NewReadBuffer() {
    return ReadBuffer(new (std::align_val_t(BufferAlignment)) unsigned char[ReadBlockSize]);
}

void SetPaintPump(PaintPump pump) {
    CurrentPaintPump = pump != nullptr ? pump : NoPaintPump;
}

void RunPaintPump() {
    CurrentPaintPump();
}

std::size_t SearchReadAhead::WorkerCount(std::size_t files) {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min({files, processors, sys::MostReaderThreads()});
}

SearchReadAhead::SearchReadAhead(std::vector<std::string> names, const std::string& fragment,
                                 std::size_t workers)
    : names_(std::move(names)), window_(4 * workers), workersToStart_(workers),
      outcomes_(names_.size()) {
    if (CanMatch(fragment)) {
        matcher_.emplace(fragment);
    }
    workers_.reserve(workers);
}

SearchReadAhead::~SearchReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomFree_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void SearchReadAhead::Work() {
    const auto buffer = NewReadBuffer();
    for (;;) {
        std::size_t index;
        FileInProgress job;
        {
            std::unique_lock lock(mutex_);
            ++workersWaiting_;
            roomFree_.wait(lock, [this] {
                return stopping_ || nextToRead_ >= names_.size() || nextToRead_ < taken_ + window_;
            });
            --workersWaiting_;
            if (stopping_ || nextToRead_ >= names_.size()) {
                return;
            }
            index = nextToRead_++;
            if (index == handedOverIndex_) {
                job = std::move(handedOver_);
            }
        }
        Outcome outcome = Search(names_[index], buffer.get(), std::move(job), false, index);
        bool wake;
        {
            const std::lock_guard lock(mutex_);
            outcomes_[index] = std::move(outcome);
            wake = windowWaitsFor_ == index;
        }
        if (wake) {
            outcomeReady_.notify_one();
        }
    }
}

// Handing a file to another thread and waking the threads cost more than reading a small
// file from memory, so the calling thread reads the files itself until one proves large (its
// first block comes full, and its size is large), or all it has read are, or one proves cold
// (its first block is not in memory: one thread would wait on the disk for each file in turn,
// while the disk serves many reads at once); then it hands that file, open and searched so
// far, to workers it starts, which read it and the files after it while the calling thread
// keeps the window painted. A Waiting outcome says the workers have the file.
SearchReadAhead::Outcome SearchReadAhead::Search(const std::string& name, unsigned char* buffer,
                                                 FileInProgress job, bool onCallingThread,
                                                 std::size_t index) {
    constexpr std::uint64_t LargeFile = std::uint64_t{1} << 20;
    constexpr std::uint64_t LargeTotal = std::uint64_t{16} << 20;
    try {
        if (!job.file) {
            job.file = std::make_unique<sys::File>();
            job.file->Bind(name);
            job.file->OpenExisting();
            job.search.emplace(matcher_ ? &*matcher_ : nullptr, LeadBytesInForce());
        }
        bool mayHandOver = onCallingThread && workersToStart_ > 0;
        for (;;) {
            std::optional<std::size_t> delivered;
            if (mayHandOver) {
                delivered = job.file->ReadIfInMemory(buffer, ReadBlockSize);
                if (!delivered && StartWorkers(index, job)) {
                    return Outcome{};
                }
            }
            if (!delivered) {
                delivered = job.file->Read(buffer, ReadBlockSize);
            }
            if (*delivered == 0) {
                break;
            }
            if (stopping_) {
                // Nobody will look at this file's outcome.
                job.file->CloseAfterFailure();
                return Outcome{State::NotFound, nullptr};
            }
            job.search->Feed(buffer, *delivered);
            if (onCallingThread) {
                ownBytes_ += *delivered;
                if (mayHandOver && *delivered == ReadBlockSize &&
                    (ownBytes_ >= LargeTotal || job.file->Size() >= LargeFile) &&
                    StartWorkers(index, job)) {
                    return Outcome{};
                }
                mayHandOver = false;
                RunPaintPump();
            }
        }
        job.file->Close();
        return Outcome{job.search->Found() ? State::Found : State::NotFound, nullptr};
    } catch (const std::bad_alloc&) {
        if (job.file) {
            job.file->CloseAfterFailure();
        }
        return Outcome{State::Failed,
                       std::make_exception_ptr(sys::InOutError(
                           sys::InOutErrorKind::Other, ENOMEM,
                           "Nicht genug Arbeitsspeicher, um »" + sys::Bytes(name) + "« zu lesen"))};
    } catch (...) {
        if (job.file) {
            job.file->CloseAfterFailure();
        }
        return Outcome{State::Failed, std::current_exception()};
    }
}

// Starts workers for the files from first on, the first of them in progress; gives the file
// back when no thread could be started.
bool SearchReadAhead::StartWorkers(std::size_t first, FileInProgress& job) {
    {
        const std::lock_guard lock(mutex_);
        nextToRead_ = first;
        taken_ = first;
        handedOverIndex_ = first;
        handedOver_ = std::move(job);
    }
    const std::size_t count = std::min(workersToStart_, names_.size() - first);
    workersToStart_ = 0;
    for (std::size_t w = 0; w < count; ++w) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads only read less far ahead.
            break;
        }
    }
    if (workers_.empty()) {
        job = std::move(handedOver_);
    }
    return !workers_.empty();
}

// Waking a thread costs more than reading a small file, so the window thread wakes the
// workers only once half the files they may read ahead are free again, or when it must wait
// itself; and a worker wakes the window thread only for the file it waits for.
bool SearchReadAhead::Holds(std::size_t index) {
    constexpr auto PaintInterval = std::chrono::milliseconds(16);
    Outcome outcome;
    if (workers_.empty()) {
        if (!ownBuffer_) {
            ownBuffer_ = NewReadBuffer();
        }
        outcome = Search(names_[index], ownBuffer_.get(), {}, true, index);
    }
    if (!workers_.empty()) {
        std::unique_lock lock(mutex_);
        while (outcomes_[index].state == State::Waiting) {
            if (workersWaiting_ > 0) {
                roomFree_.notify_all();
            }
            windowWaitsFor_ = index;
            const bool ready = outcomeReady_.wait_for(
                lock, PaintInterval, [&] { return outcomes_[index].state != State::Waiting; });
            windowWaitsFor_ = NoFile;
            if (ready) {
                break;
            }
            lock.unlock();
            RunPaintPump();
            lock.lock();
        }
        outcome = std::move(outcomes_[index]);
        taken_ = index + 1;
        if (workersWaiting_ > 0 && nextToRead_ + window_ / 2 <= taken_ + window_) {
            roomFree_.notify_all();
        }
    }
    if (outcome.state == State::Failed) {
        std::rethrow_exception(outcome.error);
    }
    return outcome.state == State::Found;
}
