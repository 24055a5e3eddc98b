/*
 * Feeds a text's blocks to one checksum object on a second thread, through a ring of batches that
 * the caller fills in place. The caller alternates NextPiece and Filled, then calls Finish once.
 * The counters handed_ and done_ only grow, and their value modulo Batches picks the slot. Without
 * a thread, the same calls do the summing inline.
 */
#include "engine/StreamedChecksums.h"

#include "engine/StepThread.h"

#include <new>

namespace {

constexpr std::align_val_t StorageAlignment{4096};

} // namespace

StreamedChecksums::StreamedChecksums(const std::string& fragment, const std::string& replacement,
                                     const std::bitset<256>* leadBytes)
    : sums_(fragment, replacement, leadBytes),
      storage_(
          static_cast<char*>(::operator new[](Batches* Pieces* PieceStride, StorageAlignment))) {
    // With no thread to spare, each batch is taken in on this thread as it is handed over.
    thread_ = StartStepThread(ThreadName, [this] { Work(); });
}

StreamedChecksums::~StreamedChecksums() {
    Stop();
}

void StreamedChecksums::AlignedDelete::operator()(char* storage) const noexcept {
    ::operator delete[](storage, StorageAlignment);
}

void StreamedChecksums::Stop() noexcept {
    StopStepThread(thread_, mutex_, changed_, stop_);
}

void StreamedChecksums::TakeIn(std::size_t batch) noexcept {
    // After a failure, later batches are skipped but still counted as done, so NextPiece does not
    // hang.
    if (failure_) {
        return;
    }
    const Batch& taken = batches_[batch];
    try {
        for (std::size_t i = 0; i < taken.count; ++i) {
            sums_.Feed(PieceOf(batch, i), taken.sizes[i]);
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void StreamedChecksums::Work() noexcept {
    for (std::size_t next = 0;; ++next) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || handed_ > next; });
            // A stop alone does not end the loop: with handed_ 5 and next 3, batches 3 and 4 are
            // still taken in.
            if (handed_ <= next) {
                return;
            }
        }
        TakeIn(next % Batches);
        {
            const std::lock_guard lock(mutex_);
            ++done_;
        }
        changed_.notify_all();
    }
}

char* StreamedChecksums::NextPiece() {
    const std::size_t batch = handed_ % Batches; // handed_ changes only on this thread
    if (!waited_) {
        std::unique_lock lock(mutex_);
        // With handed_ 5 and done_ 2 this waits, since slot 5 % 3 = 2 still holds batch 2; done_ 3
        // frees it.
        changed_.wait(lock, [&] { return handed_ - done_ < Batches; });
        waited_ = true;
        batches_[batch].count = 0;
    }
    return PieceOf(batch, batches_[batch].count);
}

void StreamedChecksums::Filled(std::size_t size) {
    Batch& batch = batches_[handed_ % Batches];
    batch.sizes[batch.count++] = size;
    if (batch.count == Pieces) {
        HandOver();
    }
}

void StreamedChecksums::HandOver() {
    waited_ = false;
    if (!thread_.joinable()) {
        TakeIn(handed_ % Batches);
        ++handed_;
        ++done_;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        ++handed_;
    }
    changed_.notify_all();
}

ReplacementChecksums StreamedChecksums::Finish() {
    // While waited_ is false, the slot's count may be left from an earlier batch and must not be
    // handed over again.
    if (waited_ && batches_[handed_ % Batches].count > 0) {
        HandOver();
    }
    // The thread ends once it has taken in every batch handed over.
    Stop();
    // Reading failure_ without the mutex relies on the join in Stop.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return sums_.Finish();
}
