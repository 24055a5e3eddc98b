#include "engine/SearchReader.h"

#include "engine/BlockSearch.h"
#include "engine/Matching.h"
#include "engine/WholeFile.h"
#include "system/File.h"
#include "system/InOutError.h"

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

// Reading is mostly the kernel's copy out of the page cache, which scales with threads up to
// the memory bandwidth; beyond eight the gain is small and the start-up cost is not.
std::size_t SearchReadAhead::WorkerCount(std::size_t files) {
    constexpr std::size_t MostWorkers = 8;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min({files, processors, MostWorkers});
}

SearchReadAhead::SearchReadAhead(std::vector<std::string> names, const std::string& fragment,
                                 std::size_t workers)
    : names_(std::move(names)), window_(4 * workers), workersToStart_(workers),
      outcomes_(names_.size()) {
    if (!fragment.empty() && fragment.find('\0') == std::string::npos)
        matcher_.emplace(fragment);
    workers_.reserve(workers);
}

SearchReadAhead::~SearchReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomFree_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void SearchReadAhead::Work() {
    const auto buffer = NewReadBuffer();
    for (;;) {
        std::size_t index;
        {
            std::unique_lock lock(mutex_);
            ++workersWaiting_;
            roomFree_.wait(lock, [this] {
                return stopping_ || nextToRead_ >= names_.size() || nextToRead_ < taken_ + window_;
            });
            --workersWaiting_;
            if (stopping_ || nextToRead_ >= names_.size())
                return;
            index = nextToRead_++;
        }
        Outcome outcome = Search(names_[index], buffer.get(), false);
        bool wake;
        {
            const std::lock_guard lock(mutex_);
            outcomes_[index] = std::move(outcome);
            wake = windowWaitsFor_ == index;
        }
        if (wake)
            outcomeReady_.notify_one();
    }
}

SearchReadAhead::Outcome SearchReadAhead::Search(const std::string& name, unsigned char* buffer,
                                                 bool onCallingThread, std::size_t index) {
    sys::File file;
    try {
        file.Bind(name);
        file.OpenExisting();
        BlockSearch search(matcher_ ? &*matcher_ : nullptr,
                           DoubleByteMode ? &LeadByteSet : nullptr);
        std::uint64_t fileBytes = 0;
        for (;;) {
            const std::size_t delivered = file.Read(buffer, ReadBlockSize);
            if (delivered == 0)
                break;
            if (stopping_) {
                // Nobody will look at this file's outcome.
                file.CloseAfterFailure();
                return Outcome{State::NotFound, nullptr};
            }
            search.Feed(buffer, delivered);
            if (onCallingThread) {
                fileBytes += delivered;
                ownBytes_ += delivered;
                AfterOwnBlock(index, fileBytes);
            }
        }
        file.Close();
        return Outcome{search.Found() ? State::Found : State::NotFound, nullptr};
    } catch (const std::bad_alloc&) {
        file.CloseAfterFailure();
        return Outcome{State::Failed,
                       std::make_exception_ptr(sys::InOutError(
                           ENOMEM, "Nicht genug Arbeitsspeicher, um »" + name + "« zu lesen"))};
    } catch (...) {
        file.CloseAfterFailure();
        return Outcome{State::Failed, std::current_exception()};
    }
}

// Handing a file to another thread and waking the threads cost more than reading a small
// file, so the workers start only once a file, or all read so far, are large; they take the
// files after the one the calling thread goes on reading. The window keeps painting meanwhile.
void SearchReadAhead::AfterOwnBlock(std::size_t index, std::uint64_t fileBytes) {
    constexpr std::uint64_t LargeFile = std::uint64_t{1} << 20;
    constexpr std::uint64_t LargeTotal = std::uint64_t{16} << 20;
    if (workersToStart_ > 0 && index + 1 < names_.size() &&
        (fileBytes >= LargeFile || ownBytes_ >= LargeTotal))
        StartWorkers(index + 1);
    RunPaintPump();
}

void SearchReadAhead::StartWorkers(std::size_t first) {
    {
        const std::lock_guard lock(mutex_);
        nextToRead_ = first;
        taken_ = first;
    }
    const std::size_t count = workersToStart_;
    workersToStart_ = 0;
    for (std::size_t w = 0; w < count; ++w) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads only read less far ahead; with none, the calling thread reads on.
            break;
        }
    }
}

// Waking a thread costs more than reading a small file, so the window thread wakes the
// workers only once half the files they may read ahead are free again, or when it must wait
// itself; and a worker wakes the window thread only for the file it waits for.
bool SearchReadAhead::Holds(std::size_t index) {
    constexpr auto PaintInterval = std::chrono::milliseconds(16);
    Outcome outcome;
    if (workers_.empty()) {
        if (!ownBuffer_)
            ownBuffer_ = NewReadBuffer();
        outcome = Search(names_[index], ownBuffer_.get(), true, index);
    } else {
        std::unique_lock lock(mutex_);
        while (outcomes_[index].state == State::Waiting) {
            if (workersWaiting_ > 0)
                roomFree_.notify_all();
            windowWaitsFor_ = index;
            const bool ready = outcomeReady_.wait_for(
                lock, PaintInterval, [&] { return outcomes_[index].state != State::Waiting; });
            windowWaitsFor_ = NoFile;
            if (ready)
                break;
            lock.unlock();
            RunPaintPump();
            lock.lock();
        }
        outcome = std::move(outcomes_[index]);
        taken_ = index + 1;
        if (workersWaiting_ > 0 && nextToRead_ + window_ / 2 <= taken_ + window_)
            roomFree_.notify_all();
    }
    if (outcome.state == State::Failed)
        std::rethrow_exception(outcome.error);
    return outcome.state == State::Found;
}
