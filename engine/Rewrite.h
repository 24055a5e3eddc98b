#pragma once

#include "engine/ChunkedOverwrite.h"
#include "engine/Journal.h"
#include "engine/WholeFile.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Rewriting found files so that each ends exactly old or exactly new, whatever happens: a
// crash, a power cut, a full disk, a signal, or another program at the same file. The undo
// journal (engine/Journal.h) keeps what a crash needs; its invariants J1-J5 hold here too,
// and:
// R1. A file of a group is opened, locked and read once before the group is sealed, and then
//     written only through that handle.
// R2. A file is overwritten only while the group is Sealed, after checking that nobody changed
//     it since it was read and that its name still leads to it.
// R3. Before every chunk that reaches past the file's old length and before the cut, the file
//     must be as long as the overwrite left it (an append by anyone else shows); after the
//     cut, before the group is flushed, it is read back through the same handle and must be
//     exactly the new content. Otherwise what it holds is saved beside the journal, the
//     original goes back, and the command ends with an error that names the file.
// R4. A group ends (its records dropped) only after every file it overwrote is on the disk.
//     Once a flush of them failed, none of their bytes written before it can be trusted, even
//     when a later flush succeeds: each gets its original from the journal, every byte written
//     again and flushed, and only a file whose flush then succeeds loses its record.
// R5. A file of 8 MiB or more (Streams) is never held whole: its new content is made block by
//     block from the original in the journal, which J1 has flushed.
// R6. From the read that is matched to the end of its rewrite a file holds a write lease, where
//     one can be had (sys::File::OpenExistingGuarded). A writer that wants it stops its rewrite
//     at the next chunk: the original goes back, then the lease goes, and the command ends. A
//     lease the system broke counts as a change by another program. A file without a lease
//     since its read (none to be had, or let go while it waited for its turn) is read back
//     right before its first chunk and must hold what was matched. After the last chunk its
//     name must still lead to it.
// R7. A streamed file (R5) has two threads of its own beside the window thread, each started
//     and joined inside one step: while the file is read and journaled, one makes the
//     checksums of the blocks already read (engine/StreamedChecksums.h); while it is
//     overwritten, one reads its original back from the journal and makes the new content a
//     few blocks ahead (engine/StreamedReplacement.h). The window thread alone opens, reads,
//     writes, cuts, flushes and closes a streamed file, holds and watches its lease and lock,
//     and writes the journal; the second thread only reads the journal's original and drops
//     it from the cache, and only while the window thread leaves the journal alone, from the
//     overwrite's first chunk until the thread is joined: before any put-back, note or flush
//     of the journal, and in FinishNow right after the interrupted overwrite is completed. The
//     first thread touches no file at all. Neither uses the program-wide buffers
//     (TransferBuffer, the journal's read buffer): each reads into buffers of its own, handed
//     over under a lock. A failure of either is raised on the window thread where a single
//     thread would have met it, so the errors and their order stay the same.
//
// Which invariant orders which step of a streamed file:
//   open, lease, lock, read once (R1, R6) -> journal the original block by block, checksums
//   beside -> Seal: the record durable (J1; the journal's write-back was started during the
//   gather, so the seal mostly finds it on the disk) -> Prepare: unchanged, name still leads
//   here (R2) -> before the first chunk: lease still held, or the content read back (R6) ->
//   room reserved -> 1,000-byte chunks with the pump between them, the length checked before
//   every chunk past the old length (R3), the file's write-back started as it goes -> cut ->
//   read back: exactly the new content (R3) -> name still leads here (R6) -> End: every
//   overwritten file flushed (R4), then the records dropped (J2).
//
// Which invariant orders which step of a file held whole, from its name to its end:
//   open with the lease (R6: from the read that is matched on), write lock (J6), the look at
//   the journal folder (J6: after the lock), read and match (R1: once, through the handle that
//   writes it), journal record (J1, J6: under the lock), identity again (R1: the record holds
//   what the file holds), seal (J1), Prepare (R2), lease or read back before the first chunk
//   (R6), the chunks (R3), read back and name (R3, R6), flush (R4), end of the group (R4, J2).
// A worker (engine/Prefetch.h) may take the steps up to the match for the next files, of this
// group or the next, while the window thread journals or rewrites the files before them; the
// look is taken on the window thread, once for every file locked before it. Every step from
// the record on stays on the window thread, in this order.
//
// Threads: the window thread alone touches the group, the journal (engine/Journal.h) and a
// file from its record on, its lease included (Lease, ReleaseWriteLease, TakeWriteLease); the
// worker only the files it opened until it hands them over, under its mutex. A lease's
// signal goes to the process, and the worker blocks it, so the window thread's handler counts
// it as before. Static buffers (TransferBuffer, the journal's block, the recovery's blocks) are
// the window thread's; the worker reads through a buffer of its own.
//
// The group goes through the states of GroupRewrite::State:
//   Empty --Add--> Gathering --Seal--> Sealed --Prepare, Rewrite per file--> Sealed
//   Sealed --End or Abandon--> Empty
//   Gathering --Abandon--> Empty (a file that could not be added, or a seal that failed)
//   Empty --Seal, End--> Empty (a group of no file).
// Every member that changes the group checks on entry that the state allows it; a call in
// any other state is a fault of the caller and raises std::logic_error before any file is
// touched.
struct PrefetchedFile;
struct ReplacementChecksums;

class GroupRewrite {
public:
    enum class State { Empty, Gathering, Sealed };

    GroupRewrite();
    GroupRewrite(const GroupRewrite&) = delete;
    GroupRewrite& operator=(const GroupRewrite&) = delete;
    ~GroupRewrite();

    State CurrentState() const { return state_; }
    // Empty: the bytes of originals a group gathers before it is full.
    void SetLimit(std::uint64_t bytes);
    // Empty: files from this size on are replaced block by block from their journaled
    // original, holding a few blocks; smaller ones are held whole, which is quicker.
    void SetStreamingFrom(std::uint64_t bytes);
    // Empty: forgets the files of the previous pass.
    void BeginPass();

    // Empty or Gathering: opens the named file for reading and writing, takes its write lock,
    // reads it and journals its original with the length and checksum of what replacing
    // fragment by replacement makes of it. A second name of a file already in the pass is
    // only looked up.
    void Add(const std::string& name, const std::string& fragment, const std::string& replacement);
    // Empty or Gathering: the same for a file held whole that a worker opened, leased, locked,
    // read and matched (engine/Prefetch.h), with the texts as they stand now: here it is only
    // checked, journaled and identified again after its record.
    void Add(std::unique_ptr<PrefetchedFile> ready, const std::string& fragment,
             const std::string& replacement);
    std::uint64_t Limit() const { return limit_; }
    std::uint64_t StreamingFrom() const { return streamingFrom_; }
    bool Full() const { return contentBytes_ >= limit_; }
    int Size() const { return static_cast<int>(files_.size()); }
    const std::string& Name(int index) const;

    // Empty or Gathering: makes the group's records durable (J1); a group of no file stays
    // Empty.
    void Seal();

    // Sealed: checks that no other program changed the index-th file since it was read (its
    // identity, size and modification time, and that its name still leads to it). Returns
    // false for a second name of a file the pass rewrites anyway: that one is not written
    // again.
    bool Prepare(int index);
    // Sealed, after Prepare: overwrites the file with every occurrence of fragment replaced.
    void Rewrite(int index, const std::string& fragment, const std::string& replacement);

    // Sealed, or Empty for a group of no file: ends the group once every file it overwrote is
    // on the disk (R4).
    void End();
    // Ends the group after failure (null when there was none): what was overwritten is made
    // durable, or put back from the journal when a flush fails. Returns what to raise: failure,
    // or the first error of the end, told with the files put back and those left to the next
    // start.
    std::exception_ptr Abandon(std::exception_ptr failure = nullptr) noexcept;
    bool InProgress() const { return state_ != State::Empty; }
    void FinishNow() noexcept;

    // What a file takes: the bytes of its original that its record holds (those that are not
    // holes, where the journal keeps holes), and those allocated on its disk.
    struct Footprint {
        std::uint64_t data;
        std::uint64_t allocated;
    };

private:
    struct File;
    void Expect(std::initializer_list<State> allowed, const char* member) const;
    static std::size_t Index(int index) { return static_cast<std::size_t>(index); }
    bool Streams(std::uint64_t size) const;
    void ReadMatched(File& entry);
    void AddWhole(File& entry, OriginalRecord& record, const Footprint& footprint);
    void JournalWhole(File& entry, OriginalRecord& record, const Footprint& footprint,
                      const ReplacementChecksums& sums);
    void CheckUnchangedSinceRead(File& entry);
    // Adds a file to the group, in its order.
    void Keep(std::unique_ptr<File> entry);
    void LetGo(File& entry) noexcept;
    void AddStreamed(File& entry, OriginalRecord& record, const Footprint& footprint);
    void NoteNewContent(File& entry, std::uint64_t length, std::uint32_t crc);
    void RewriteWhole(File& entry, const FileContent& original, OverwriteSource& replaced);
    void RewriteStreamed(File& entry);
    void OverwriteWatched(File& entry, const std::function<void()>& overwrite,
                          const std::function<void()>& putBack,
                          const std::function<void()>& onFailure);
    void NoteRestoring(File& entry, const std::string& copy = "") noexcept;
    void RestoreFromJournal(File& entry);
    [[noreturn]] void KeepOtherWritersContent(File& entry, const std::function<void()>& restore);
    [[noreturn]] void RaiseDamaged(File& entry, const RestoreFailedError& error);
    void CheckUnchanged(File& entry);
    void GuardBeforeFirstChunk(File& entry);
    void CheckContentAsMatched(File& entry);
    void WatchLease(File& entry, std::uint64_t written);
    void YieldWaitingLeases(const File* current = nullptr);
    [[noreturn]] void GiveWay(File& entry, bool written, const std::function<void()>& restore);
    void CheckNameLeadsHere(File& entry, const std::function<void()>& restore);
    std::string PutBack(File& entry, const std::function<void()>& restore,
                        const std::string& copy = "");
    static void ReleaseLease(File& entry) noexcept;
    void VerifyWritten(File& entry);
    void StartWriteBacks();
    void FlushOverwrittenFiles();
    sys::Message PutBackOverwrittenFiles(std::vector<std::uint64_t>& keep) noexcept;
    void Close() noexcept;

    State state_ = State::Empty;
    std::uint64_t limit_ = 64u << 20;
    std::uint64_t streamingFrom_ = 8u << 20;
    std::vector<std::unique_ptr<File>> files_;
    std::uint64_t contentBytes_ = 0;
    std::uint64_t unsentBytes_ = 0; // overwritten since write-back was last started
    std::size_t unsentFrom_ = 0;    // the first file whose write-back was not started
    std::uint64_t damagedSerial_ = 0;
    unsigned leaseEventsSeen_ = 0; // sys::File::LeaseEvents() when the leases were last looked at
    struct FileKey {
        std::uint64_t device, inode;
        auto operator<=>(const FileKey&) const = default;
    };
    std::set<FileKey> passFiles_;
};

// The one group of this program, which the replace (engine/ReplacePass.h) runs.
GroupRewrite& ProgramRewriteGroup();

// Once the user has seen the error of a pass: the records of the files it put back go. Until
// then a crash leaves them, and the next start tells that those files went back.
void RetireToldRollBacks() noexcept;

// Whether files of an open group may be half-written or not yet durable.
bool RewriteInProgress();

// At a point between two files: when a request to end has arrived, finishes the group (what
// was overwritten made durable, the journal cleared) and ends the program with that signal.
void EndRewriteIfTerminationRequested();

// For an end that cannot wait (the display gone while a chunk's pump ran): completes the file
// being overwritten, makes the group durable and clears the journal. What cannot be completed
// stays in the journal for the next start.
void FinishRewriteNow() noexcept;
