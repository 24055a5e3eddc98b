#pragma once

#include "engine/BlockReplace.h"
#include "engine/Matching.h"
#include "engine/WholeFile.h"

#include <bitset>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The checksums of BlockChecksums for a text read block by block, made on a thread of its own
// while the window thread reads the next blocks into other buffers (and journals them): the
// results are those of BlockChecksums fed on the reading thread. The thread touches only the
// blocks handed to it and its own checksums, never a file, the journal or TransferBuffer.
//
// Each block is read into NextPiece(), ReadBlockSize bytes at most, and handed over with
// Filled; a batch of pieces goes to the thread once it is full, the rest with Finish. The
// destructor stops and joins the thread wherever it stands.
class StreamedChecksums {
public:
    StreamedChecksums(const std::string& fragment, const std::string& replacement,
                      const std::bitset<256>* leadBytes);
    StreamedChecksums(const StreamedChecksums&) = delete;
    StreamedChecksums& operator=(const StreamedChecksums&) = delete;
    ~StreamedChecksums();

    // Where the next block goes; waits until the thread is done with that buffer.
    char* NextPiece();
    // The block at NextPiece() holds size bytes, the next of the text.
    void Filled(std::size_t size);
    // Waits for the thread to take in every block, ends it, and gives the checksums; raises
    // what the thread failed with.
    ReplacementChecksums Finish();

    static constexpr std::size_t Batches = 3;
    // The name of its thread in the system's thread list.
    static constexpr const char* ThreadName = "ww-pruefsummen";
    static constexpr std::size_t Pieces = 20;
    // Each piece starts on a 64-byte boundary: a read into a buffer off such a boundary
    // copies at a fraction of the speed.
    static constexpr std::size_t PieceStride = (ReadBlockSize + 63) / 64 * 64;

private:
    struct Batch {
        std::size_t sizes[Pieces] = {};
        std::size_t count = 0;
    };
    struct AlignedDelete {
        void operator()(char* storage) const noexcept;
    };
    char* PieceOf(std::size_t batch, std::size_t piece) const {
        return storage_.get() + (batch * Pieces + piece) * PieceStride;
    }
    void Work() noexcept;
    void TakeIn(std::size_t batch) noexcept;
    void HandOver();
    void Stop() noexcept;

    BlockChecksums sums_; // the thread's while it runs
    std::exception_ptr failure_;
    std::unique_ptr<char[], AlignedDelete> storage_;
    Batch batches_[Batches];

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t handed_ = 0; // batches handed over, under mutex_
    std::size_t done_ = 0;   // batches taken in, under mutex_
    bool stop_ = false;      // under mutex_
    std::thread thread_;     // not joinable when no thread could be had: then HandOver takes in
    bool waited_ = false;    // the batch handed_ % Batches is free to fill (window thread)
};
