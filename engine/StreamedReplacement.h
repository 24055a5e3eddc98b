#pragma once

#include "engine/BlockReplace.h"
#include "engine/ChunkedOverwrite.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The replacement of an original in the journal (engine/Journal.h), made block by block on a
// thread of its own a few blocks ahead of the chunks that the window thread writes from it.
// The thread reads the journal and nothing else, and only the journal's ReadOriginal and
// DropOriginalFromMemory; while it runs, the window thread leaves the journal alone. It holds
// at most Slots blocks of the result that the writer has not taken, so memory stays bounded
// however large the file is.
//
// A failure of the thread (a read error, a journal that ends early) is raised by Pending on
// the window thread at the place where its bytes were needed, as if the block had been read
// right then; the chunks before it are handed out first. The thread is stopped and joined by
// the destructor, by Stop, once the last byte is handed out, and by StopStreamedReplacement.
class StreamedReplacement : public OverwriteSource {
public:
    StreamedReplacement(std::uint64_t serial, std::uint64_t originalLength,
                        const std::string& fragment, const std::string& replacement);
    StreamedReplacement(const StreamedReplacement&) = delete;
    StreamedReplacement& operator=(const StreamedReplacement&) = delete;
    ~StreamedReplacement() override;

    std::string_view Pending() override;
    void Consume(std::size_t n) override;
    // Ends the thread where it stands; Pending may not be called after.
    void Stop() noexcept;

    static constexpr std::size_t Slots = 4;
    // The name of its thread in the system's thread list.
    static constexpr const char* ThreadName = "ww-ersetzen";

private:
    struct Slot {
        std::string bytes;
        std::exception_ptr failure; // instead of bytes
        bool last = false;          // the result ends with it
    };
    void Produce() noexcept;
    bool ProduceOne() noexcept;
    Slot& Take();
    void Release();

    std::uint64_t serial_;
    std::uint64_t originalLength_;
    BlockReplace replace_;
    struct AlignedDelete {
        void operator()(char* block) const noexcept;
    };
    std::unique_ptr<char[], AlignedDelete> block_; // what the thread reads into
    std::uint64_t read_ = 0;                       // of the original, by the thread
    Slot slots_[Slots];

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t produced_ = 0; // slots filled, under mutex_
    std::uint64_t taken_ = 0;    // slots handed back, under mutex_
    bool stop_ = false;          // under mutex_
    std::thread thread_;         // not joinable when no thread could be had: then Take produces

    // The window thread's side.
    bool holding_ = false; // slots_[taken_ % Slots] is being written from
    std::size_t at_ = 0;   // of its bytes
    std::string bridge_;   // a chunk made of the end of one slot and the start of the next
    std::size_t bridgeSent_ = 0;
    bool ended_ = false;
};

// For an end that cannot wait: stops and joins the thread of the replacement being written, if
// any, so that no thread outlives the program's end. Window thread only.
void StopStreamedReplacement() noexcept;
