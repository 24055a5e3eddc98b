#pragma once

#include "engine/Matching.h"
#include "engine/Recovery.h"
#include "engine/WholeFile.h"
#include "system/File.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A file of the replace that a worker thread opened, leased, locked, read and matched ahead of
// the window thread, as GroupRewrite::Add would have on the window thread; Add(PrefetchedFile)
// only checks, journals and identifies it.
struct PrefetchedFile {
    std::string name;
    std::unique_ptr<sys::File> file; // open, write-locked, leased where a lease could be had
    bool leased = false;
    sys::FileIdentity identity; // right after the open, before the read
    std::uint64_t fileSystem = 0;
    sys::FileBirth birth;
    std::uint64_t dataBytes = 0;
    std::uint64_t allocatedBytes = 0;
    FileContent content;
    // What it was matched with, and what that gave.
    std::string fragment;
    std::string replacement;
    ReplacementChecksums sums;
    std::vector<std::size_t> found;
    // The refusal of the look at the journal folder (RefuseFileAJournalWouldPutBack), raised
    // where Add would have looked.
    std::exception_ptr refusal;
    std::uint64_t counted = 0; // the bytes it counts against the budget until released
};

// How many occurrences a file held whole keeps the positions of (engine/Rewrite.cpp).
std::size_t MostFoundKept(std::size_t length);

// Opens, locks, reads and matches the files of one replace pass that are held whole, in their
// order, on a thread of its own, while the window thread journals and rewrites the files
// before them.
//
// Thread rules: the worker only opens, leases, locks, looks at and reads files of its own
// (sys::File handles it made, and a read buffer of its own; never TransferBuffer, never the
// journal, never the group). A file passes to the window thread whole, under the mutex, when it
// is taken; from then on only the window thread touches it. The journal folder is looked at
// on the window thread, once for every file locked before the look (JournalLook). The worker
// blocks the signals that can be blocked, so that the lease's signal and requests to end reach
// the window thread as before.
//
// Memory: what the files read ahead hold, with the taken ones until the window thread has
// released them, stays within the budget given; a file the window thread waits for is read
// whatever they hold, as the window thread would have read it.
//
// Failures: a file the worker cannot identify, open, lock or read is left to the window thread,
// and so is every file after it: the window thread then meets the error itself, in the order
// and with the text it had without a worker. A second name of a file of the pass, and a file
// that is replaced block by block (streamed), are left to the window thread too.
class WholeFilePrefetch {
public:
    // Files from streamingFrom bytes on are left to the window thread.
    WholeFilePrefetch(std::vector<std::string> names, std::uint64_t streamingFrom,
                      std::uint64_t budget, const std::string& fragment,
                      const std::string& replacement);
    WholeFilePrefetch(const WholeFilePrefetch&) = delete;
    WholeFilePrefetch& operator=(const WholeFilePrefetch&) = delete;
    // Stops and joins the worker; closes what it holds.
    ~WholeFilePrefetch();

    // Window thread, each index once and in order: the file of names[index], looked at against
    // the journal folder; null when the window thread is to add it by its name.
    std::unique_ptr<PrefetchedFile> Take(std::size_t index);
    // The texts for the files matched from now on.
    void SetTexts(const std::string& fragment, const std::string& replacement);
    // A taken file's content is gone: its bytes no longer count.
    void Release(std::uint64_t bytes);
    // Stops the worker and waits for it; closes every file not taken. Also at an end that
    // cannot wait (StopPrefetching).
    void Stop() noexcept;

private:
    enum class Stage { Pending, Opened, Ready, WindowThread };
    struct Slot {
        Stage stage = Stage::Pending;
        std::unique_ptr<PrefetchedFile> file;
    };
    struct FileKey {
        std::uint64_t device, inode;
        auto operator<=>(const FileKey&) const = default;
    };

    void Work() noexcept;
    std::unique_ptr<PrefetchedFile> OpenAndLock(const std::string& name, bool& failed);
    bool ReadAndMatch(PrefetchedFile& file);
    void GiveUpFrom(std::size_t index);

    const std::vector<std::string> names_;
    const std::uint64_t streamingFrom_;
    const std::uint64_t budget_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_; // under mutex_
    static constexpr std::size_t NoFile = ~std::size_t{0};
    std::size_t waitingFor_ = NoFile;          // under mutex_: the file Take waits for
    std::size_t locked_ = 0;                   // under mutex_: the slots the open settled
    std::size_t windowFrom_ = ~std::size_t{0}; // under mutex_: all from here are left
    std::uint64_t held_ = 0;                   // under mutex_: bytes read, not released
    std::string fragment_, replacement_;       // under mutex_
    bool stop_ = false;                        // under mutex_

    std::set<FileKey> seen_; // the worker's: every file it opened or left as streamed
    struct alignas(4096) Block {
        char bytes[ReadBlockSize];
    };
    std::unique_ptr<Block> buffer_; // the worker's

    // The window thread's: the last look at the journal folder and the slots it serves.
    std::optional<JournalLook> look_;
    std::size_t lookServes_ = 0;

    std::thread worker_;
};

// For an end that cannot wait, on the window thread: stops the running pass's worker, if any.
void StopPrefetching() noexcept;
