#include "engine/StreamedReplacement.h"

#include "engine/Journal.h"
#include "engine/Matching.h"
#include "engine/StepThread.h"
#include "engine/WholeFile.h"

#include <algorithm>
#include <new>

namespace {

// The originals are read back from the journal in blocks of this size.
constexpr std::size_t Block = std::size_t{1} << 20;
constexpr std::align_val_t BlockAlignment{4096};

// The replacement whose thread runs; only the window thread looks at it.
StreamedReplacement* Running = nullptr;

} // namespace

StreamedReplacement::StreamedReplacement(std::uint64_t serial, std::uint64_t originalLength,
                                         const std::string& fragment,
                                         const std::string& replacement)
    : serial_(serial), originalLength_(originalLength),
      replace_(fragment, replacement, LeadBytesInForce()),
      block_(static_cast<char*>(::operator new[](Block, BlockAlignment))) {
    // With no thread to spare, Take makes each block when it is needed, as the writer goes.
    thread_ = StartStepThread(ThreadName, [this] { Produce(); });
    if (thread_.joinable()) {
        Running = this;
    }
}

StreamedReplacement::~StreamedReplacement() {
    Stop();
}

void StreamedReplacement::AlignedDelete::operator()(char* block) const noexcept {
    ::operator delete[](block, BlockAlignment);
}

void StreamedReplacement::Stop() noexcept {
    if (Running == this) {
        Running = nullptr;
    }
    StopStepThread(thread_, mutex_, changed_, stop_);
}

void StreamedReplacement::Produce() noexcept {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || produced_ - taken_ < Slots; });
            if (stop_) {
                return;
            }
        }
        if (!ProduceOne()) {
            return;
        }
    }
}

// Fills the next slot; false once it is the last. Only the thread (or, without one, the
// window thread in Take) writes a slot, and only one that the writer has handed back.
bool StreamedReplacement::ProduceOne() noexcept {
    Slot& slot = slots_[produced_ % Slots];
    slot.bytes.clear();
    slot.failure = nullptr;
    slot.last = false;
    try {
        if (read_ == originalLength_) {
            replace_.Finish(slot.bytes);
            slot.last = true;
        } else {
            UndoJournal& journal = ProgramJournal();
            const std::size_t n = journal.ReadOriginal(
                serial_, read_, block_.get(),
                static_cast<std::size_t>(std::min<std::uint64_t>(Block, originalLength_ - read_)));
            if (n == 0) {
                throw JournalEndsEarly(JournalPath());
            }
            // Read once more only by a restore, which may well take it from the disk: the
            // cache it leaves would otherwise be freed when the journal is cut, on the window
            // thread.
            journal.DropOriginalFromMemory(serial_, read_, n);
            read_ += n;
            replace_.Feed(block_.get(), n, slot.bytes);
        }
    } catch (...) {
        slot.failure = std::current_exception();
        slot.last = true;
    }
    {
        const std::lock_guard lock(mutex_);
        ++produced_;
    }
    changed_.notify_all();
    return !slot.last;
}

// The next slot, once it is filled; raises what the thread failed with in its place. The
// thread has ended once the last slot is taken.
StreamedReplacement::Slot& StreamedReplacement::Take() {
    Slot* slot = nullptr;
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            while (produced_ == taken_) {
                lock.unlock();
                ProduceOne();
                lock.lock();
            }
        }
        changed_.wait(lock, [&] { return produced_ > taken_; });
        slot = &slots_[taken_ % Slots];
    }
    holding_ = true;
    at_ = 0;
    if (slot->last) {
        Stop();
    }
    if (slot->failure) {
        ended_ = true;
        std::rethrow_exception(slot->failure);
    }
    return *slot;
}

void StreamedReplacement::Release() {
    holding_ = false;
    {
        const std::lock_guard lock(mutex_);
        ++taken_;
    }
    changed_.notify_all();
}

std::string_view StreamedReplacement::Pending() {
    if (bridgeSent_ < bridge_.size()) {
        return std::string_view(bridge_).substr(bridgeSent_);
    }
    bridge_.clear();
    bridgeSent_ = 0;
    if (ended_) {
        return {};
    }
    Slot& slot = holding_ ? slots_[taken_ % Slots] : Take();
    const std::size_t rest = slot.bytes.size() - at_;
    if (rest >= WriteChunkSize || (slot.last && rest > 0)) {
        return std::string_view(slot.bytes).substr(at_);
    }
    // Too few for a chunk: the rest goes into a chunk of its own, filled up from the slots
    // after it.
    bridge_.assign(slot.bytes, at_, rest);
    bool last = slot.last;
    Release();
    while (!last) {
        Slot& next = Take();
        const std::size_t take = std::min(WriteChunkSize - bridge_.size(), next.bytes.size());
        bridge_.append(next.bytes, 0, take);
        at_ = take;
        if (bridge_.size() == WriteChunkSize) {
            return bridge_;
        }
        last = next.last;
        Release();
    }
    ended_ = true;
    return bridge_;
}

void StreamedReplacement::Consume(std::size_t n) {
    if (bridgeSent_ < bridge_.size()) {
        bridgeSent_ += n;
    } else {
        at_ += n;
    }
}

void StopStreamedReplacement() noexcept {
    if (Running != nullptr) {
        Running->Stop();
    }
}
