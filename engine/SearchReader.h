#pragma once

#include "engine/BlockSearch.h"
#include "engine/FragmentMatcher.h"
#include "system/File.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Lets the window repaint while the search pass waits for files, without handling any user
// input; installed by the window toolkit, a no-op until then. It may be called very often:
// it paints at most as often as a screen can show.
using PaintPump = void (*)();
void SetPaintPump(PaintPump pump);
void RunPaintPump();

// Reads and searches the files of one search pass, in the order of the files, on the window
// thread until the files prove large or cold, and from then on on worker threads ahead of it. Each
// file is read as the reader reads it (opened for reading and writing, 50,000-byte reads
// until one delivers nothing) and searched block by block as it lands, so a reader holds one
// block whatever the file's size. The workers run at most a few files ahead of the outcome
// last taken; they stop, and are waited for, when the read-ahead ends.
class SearchReadAhead {
public:
    // fragment is searched for in every file, as FindFragment searches a content. Each file
    // is read on the calling thread when it is asked for, until one file or all read so far
    // are large enough to be worth handing to other threads, or one file's first block is
    // not in memory; then up to workers threads (none: never) read it and the files after it.
    SearchReadAhead(std::vector<std::string> names, const std::string& fragment,
                    std::size_t workers);
    ~SearchReadAhead();
    SearchReadAhead(const SearchReadAhead&) = delete;
    SearchReadAhead& operator=(const SearchReadAhead&) = delete;

    // Whether the file with this index (from 0, asked in order) holds the fragment, once it
    // has been read whole; raises the error its opening, reading or closing met. Runs the
    // paint pump while it waits.
    bool Holds(std::size_t index);

    // The most threads worth reading ahead for a pass over this many files: never more than
    // the files or the processors, and a few at most.
    static std::size_t WorkerCount(std::size_t files);

    // How many worker threads are running so far; asked on the calling thread.
    std::size_t WorkersStarted() const { return workers_.size(); }

private:
    enum class State { Waiting, Found, NotFound, Failed };
    struct Outcome {
        State state = State::Waiting;
        std::exception_ptr error;
    };

    struct AlignedFree {
        void operator()(unsigned char* buffer) const;
    };
    using ReadBuffer = std::unique_ptr<unsigned char[], AlignedFree>;
    static ReadBuffer NewReadBuffer();

    // A file opened and searched up to where its reading stopped.
    struct FileInProgress {
        std::unique_ptr<sys::File> file;
        std::optional<BlockSearch> search;
    };

    void Work();
    // Reads and searches one file, or the rest of one in progress; index is the file's.
    Outcome Search(const std::string& name, unsigned char* buffer, FileInProgress job,
                   bool onCallingThread, std::size_t index);
    bool StartWorkers(std::size_t first, FileInProgress& job);

    const std::vector<std::string> names_;
    std::optional<FragmentMatcher> matcher_; // none: nothing can be found
    std::size_t window_;                     // files read ahead of the last one taken, at most
    std::size_t workersToStart_;             // none once they have been started
    std::uint64_t ownBytes_ = 0;             // read on the calling thread so far

    std::mutex mutex_;
    std::condition_variable outcomeReady_;
    std::condition_variable roomFree_;
    std::vector<Outcome> outcomes_;
    std::size_t nextToRead_ = 0;
    std::size_t taken_ = 0;
    std::size_t workersWaiting_ = 0;
    static constexpr std::size_t NoFile = static_cast<std::size_t>(-1);
    std::size_t windowWaitsFor_ = NoFile; // the file the window thread waits for
    std::size_t handedOverIndex_ = NoFile;
    FileInProgress handedOver_; // that file, begun on the calling thread
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
    ReadBuffer ownBuffer_; // for reading on the calling thread before any worker runs
};
