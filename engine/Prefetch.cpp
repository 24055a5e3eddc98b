/*
 * Runs one replace pass's read-ahead: a worker thread opens and locks files some way ahead, then
 * reads and matches them one by one, while the window thread collects them in order through Take.
 * Each name has a slot whose stage decides which thread may touch the file in it. The worker moves
 * a slot from Pending to Opened to Ready, or leaves it to the window thread, which then adds the
 * file by its name. One mutex guards the shared state, and one condition variable wakes either
 * side when slots, budget or the stop flag change.
 */
#include "engine/Prefetch.h"

#include "system/FileId.h"

#include <algorithm>
#include <utility>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace {

// How many files the worker opens and locks before it reads the first of them: a look at the
// journal folder serves every file locked before it.
constexpr std::size_t OpenAhead = 32;

WholeFilePrefetch* Running = nullptr; // the window thread's

// Asynchronous signals go to the window thread, which handles them between two steps as it
// did without a worker; a fault of the worker's own still ends the program.
void LeaveSignalsToTheWindowThread() {
#ifndef _WIN32
    // The mask belongs to the calling thread alone, so Work calls this before anything else.
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
        sigdelset(&blocked, fault);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
#endif
}

} // namespace

WholeFilePrefetch::WholeFilePrefetch(std::vector<std::string> names, std::uint64_t streamingFrom,
                                     std::uint64_t budget, const std::string& fragment,
                                     const std::string& replacement)
    : names_(std::move(names)), streamingFrom_(streamingFrom), budget_(budget),
      slots_(names_.size()), fragment_(fragment), replacement_(replacement),
      buffer_(std::make_unique<Block>()) {
    // Started in the body, when every member is initialised: Work uses the names, slots and buffer
    // at once.
    worker_ = std::thread([this] { Work(); });
    Running = this;
}

WholeFilePrefetch::~WholeFilePrefetch() {
    Stop();
    // A later pass may have put itself here; its pointer must survive the end of this one.
    if (Running == this) {
        Running = nullptr;
    }
}

// Joins before it takes the mutex again, because the worker needs the mutex to finish. After the
// join nobody else uses the slots. A second call, as from the destructor after StopPrefetching,
// finds no thread to join and no files to close.
void WholeFilePrefetch::Stop() noexcept {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
    const std::lock_guard lock(mutex_);
    // Every later Take now returns null without waiting.
    windowFrom_ = 0;
    for (Slot& slot : slots_) {
        if (slot.file != nullptr) {
            slot.file->file->CloseAfterFailure();
            slot.file.reset();
        }
        slot.stage = Stage::WindowThread;
    }
}

void WholeFilePrefetch::SetTexts(const std::string& fragment, const std::string& replacement) {
    const std::lock_guard lock(mutex_);
    fragment_ = fragment;
    replacement_ = replacement;
}

void WholeFilePrefetch::Release(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        // Clamped, since an unsigned count would wrap: releasing 15 with 10 held leaves 0.
        held_ -= std::min(bytes, held_);
    }
    changed_.notify_all();
}

std::unique_ptr<PrefetchedFile> WholeFilePrefetch::Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    // Announced before waiting: the worker may be held back by the budget, and only this lets it
    // read the file regardless.
    waitingFor_ = index;
    changed_.notify_all();
    changed_.wait(lock, [&] {
        return stop_ || index >= windowFrom_ || slots_[index].stage == Stage::Ready ||
               slots_[index].stage == Stage::WindowThread;
    });
    waitingFor_ = NoFile;
    changed_.notify_all();
    if (index >= windowFrom_ || slots_[index].stage != Stage::Ready) {
        return nullptr;
    }
    std::unique_ptr<PrefetchedFile> file = std::move(slots_[index].file);
    slots_[index].stage = Stage::WindowThread;
    // Copied before the look, because a file locked during or after it may have gained a journal
    // record the look missed. If 32 slots were settled, this look serves indexes 0 to 31, and
    // Take(32) looks again.
    const std::size_t locked = locked_;
    lock.unlock();
    // The files of the slots before locked were locked before this look (J6).
    if (!look_ || index >= lookServes_) {
        try {
            look_ = JournalLook::Take(file->name);
            lookServes_ = locked;
        } catch (...) {
            look_.reset();
            // The file is still handed over, so its lock and its share of the budget pass to the
            // caller along with the error.
            file->refusal = std::current_exception();
            return file;
        }
    }
    try {
        look_->Refuse(*file->file, file->name, file->identity);
    } catch (...) {
        file->refusal = std::current_exception();
    }
    return file;
}

void WholeFilePrefetch::Work() noexcept {
    LeaveSignalsToTheWindowThread();
    // The files from the first that cannot be opened and locked on are left to the window
    // thread; those before it are still read.
    std::size_t end = names_.size();
    std::size_t opened = 0;
    for (std::size_t next = 0; next < end; ++next) {
        // At next 0 this opens up to slot 31; after that each round adds one more, slot 32 at next
        // 1.
        for (; opened < end && opened < next + OpenAhead; ++opened) {
            {
                const std::lock_guard lock(mutex_);
                if (stop_) {
                    return;
                }
            }
            bool failed = false;
            std::unique_ptr<PrefetchedFile> file = OpenAndLock(names_[opened], failed);
            if (failed) {
                GiveUpFrom(opened);
                end = opened;
                break;
            }
            {
                const std::lock_guard lock(mutex_);
                Slot& slot = slots_[opened];
                slot.stage = file != nullptr ? Stage::Opened : Stage::WindowThread;
                slot.file = std::move(file);
                locked_ = opened + 1;
            }
            changed_.notify_all();
        }
        if (next == end) {
            return;
        }
        PrefetchedFile* file = nullptr;
        {
            std::unique_lock lock(mutex_);
            // A second name or a streamed file: nothing to read here.
            if (slots_[next].stage != Stage::Opened) {
                continue;
            }
            // The pointer stays good without the mutex: Take moves out only Ready files, and Stop
            // clears slots only after the join.
            file = slots_[next].file.get();
            const std::uint64_t size = file->identity.size;
            // The file the window thread waits for is read whatever the files before it
            // hold, as the window thread would have read it.
            changed_.wait(lock,
                          [&] { return stop_ || waitingFor_ == next || held_ + size <= budget_; });
            if (stop_) {
                return;
            }
            held_ += size;
            file->counted = size;
            // Copied under the mutex, so a SetTexts during the match cannot mix texts; the file
            // records which ones it was matched with.
            file->fragment = fragment_;
            file->replacement = replacement_;
        }
        const bool read = ReadAndMatch(*file);
        {
            const std::lock_guard lock(mutex_);
            if (read) {
                slots_[next].stage = Stage::Ready;
            } else {
                held_ -= file->counted;
            }
        }
        if (!read) {
            GiveUpFrom(next);
            return;
        }
        changed_.notify_all();
    }
}

// Null with failed unset means this one file is left to the window thread; null with failed set
// makes Work give up all from here on.
std::unique_ptr<PrefetchedFile> WholeFilePrefetch::OpenAndLock(const std::string& name,
                                                               bool& failed) {
    auto file = std::make_unique<PrefetchedFile>();
    file->name = name;
    try {
        // Opening a second name of a file the pass holds would break the pass's own lease.
        if (const sys::FileId named = sys::IdentifyFile(name);
            seen_.count({named.device, named.inode}) != 0) {
            return nullptr;
        }
        file->file = std::make_unique<sys::File>();
        file->file->Bind(name);
        file->leased = file->file->OpenExistingGuarded();
        file->identity = file->file->Identity();
        // Checked again on the open handle, since the name may have led elsewhere when it was
        // identified. Streamed files are entered too, so their second names are not opened either.
        const bool first = seen_.insert({file->identity.device, file->identity.inode}).second;
        if (!first || file->identity.size >= streamingFrom_) {
            file->file->CloseAfterFailure();
            return nullptr;
        }
        file->file->LockForWriting();
        file->fileSystem = file->file->FileSystemId();
        file->birth = file->file->Birth();
        file->dataBytes = file->file->DataBytes();
        file->allocatedBytes = file->file->AllocatedBytes();
        return file;
    } catch (...) {
        if (file->file != nullptr) {
            file->file->CloseAfterFailure();
        }
        failed = true;
        return nullptr;
    }
}

// Runs without the mutex, as an Opened file is the worker's alone. The exception is dropped here
// because Work is noexcept and would end the program.
bool WholeFilePrefetch::ReadAndMatch(PrefetchedFile& file) {
    try {
        ReadOpenFile(*file.file, file.content, buffer_->bytes);
        file.sums = ChecksumOriginalAndReplaced(file.content, file.fragment, file.replacement,
                                                &file.found, MostFoundKept(file.content.size()));
        return true;
    } catch (...) {
        return false;
    }
}

// Closes the files opened ahead as well, so that the window thread can open them itself: if
// reading slot 5 fails with slots up to 36 open, 5 to 36 are closed.
void WholeFilePrefetch::GiveUpFrom(std::size_t index) {
    {
        const std::lock_guard lock(mutex_);
        windowFrom_ = index;
        for (std::size_t i = index; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            if (slot.file != nullptr) {
                slot.file->file->CloseAfterFailure();
                slot.file.reset();
            }
            slot.stage = Stage::WindowThread;
        }
    }
    changed_.notify_all();
}

// The pass object itself stays, and its destructor clears Running, so this may come at any point
// of a pass or outside one.
void StopPrefetching() noexcept {
    if (Running != nullptr) {
        Running->Stop();
    }
}
