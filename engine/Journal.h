#pragma once

// The undo journal of this running program: what a start needs to put every file back that a
// crash left half-written. Its bytes on the disk are described in engine/JournalFormat.h.
//
// Invariants; a change must keep every one:
// J1. Before the first byte of a file is overwritten, the journal holds on the disk (flushed)
//     a record of the file: its name, its identity (file system id and file number, and its
//     birth in a Birth record of the seal's flush, where the system tells one), its
//     original content with length and checksum, and the length and checksum of the content
//     about to be written (in the record, or in a NewContent record after it when the texts
//     changed since the record was written).
// J2. A record leaves the log only once what its file holds (the new content, or the original
//     put back) is on the disk; until then a crash leaves the record for the next start.
// J3. A running program holds the write lock on its journal from before the journal has its
//     name until after the name is gone, and it removes the name only when the log is empty.
//     A start takes the lock and then checks that the name still leads to the locked file.
// J4. A record cut short by a crash is the last of the log, and its file was never touched
//     (by 1). Every other record that fails its checksum is damage, and is told.
// J5. A start may assume of each record only that its file held the original when the record
//     was written; it decides what to do by the content it finds (engine/Recovery.h), never
//     by sizes or times.
// J6. A record of a file is appended only under the file's write lock, and a roll-back writes
//     a file only under it, taken before it looks at the content and held until its writes are
//     flushed. A pass that holds the lock rewrites the file only when no journal holds a record
//     of it that a roll-back would write (RefuseFileAJournalWouldPutBack): so no roll-back of
//     an older crash undoes a rewrite that was reported as done.
//
// A group of records goes through the states of UndoJournal::State: Idle, Gathering (records
// appended with AddOriginal, or BeginOriginal, AppendOriginal and FinishOriginal), Sealed (Seal
// made them durable; only now may their files be overwritten), Idle again by EndGroup once the
// files are on the disk.

#include "engine/JournalFormat.h"
#include "engine/WholeFile.h"
#include "system/File.h"
#include "system/InOutError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What a record says of one file before it is overwritten.
struct OriginalRecord {
    std::string name;
    std::uint64_t fileSystem = 0; // sys::File::FileSystemId
    std::uint64_t fileNumber = 0; // the inode, or Windows' file index
    sys::FileBirth birth;         // tells it from a later file that got its number again
    bool sparse = false;          // the original has holes, which the record keeps as holes
    std::uint32_t originalCrc = 0;
    std::uint64_t newLength = 0;
    std::uint32_t newCrc = 0;
};

class UndoJournal {
public:
    enum class State {
        Closed,    // no journal file (yet, or no longer)
        Idle,      // open and locked; the log holds no record of an open group
        Gathering, // records of a group appended but not durable: no file of it may be touched
        Sealed,    // the group's records are durable: its files may be overwritten
    };

    UndoJournal() = default;
    UndoJournal(const UndoJournal&) = delete;
    UndoJournal& operator=(const UndoJournal&) = delete;

    State CurrentState() const { return state_; }
    // The journal's file, or "" while Closed.
    const std::string& Path() const { return path_; }
    std::uint64_t Id() const { return id_; }

    // Raises the refusal naming the file and the folder unless the file's record, recordBytes
    // on the disk, fits into the journal's file system, and growth more bytes of the file into
    // its own, beside what the group's earlier files will grow, each leaving a reserve (1 GiB
    // or 5 % of the file system, whichever is smaller): the program never fills a disk.
    // Creates the journal first when Closed; the growth is counted until the group ends.
    void CheckRoom(sys::File& file, const std::string& name, std::uint64_t recordBytes,
                   std::uint64_t growth);

    // Appends the record of one file with its original content (not yet durable); creates
    // the journal first when Closed. Returns the record's serial. Raises the journal error,
    // which names the folder and the file, when the journal cannot be written or does not fit.
    std::uint64_t AddOriginal(const OriginalRecord& record, const FileContent& original);
    // The same for an original that is read block by block: BeginOriginal reserves room for
    // originalLength bytes, AppendOriginal takes them in order, and FinishOriginal writes the
    // checksums, known only at the end, into the record. CancelOriginal drops a record begun.
    std::uint64_t BeginOriginal(const OriginalRecord& record, std::uint64_t originalLength);
    void AppendOriginal(const char* bytes, std::size_t size);
    void FinishOriginal(std::uint32_t originalCrc, std::uint64_t newLength, std::uint32_t newCrc);
    void CancelOriginal() noexcept;
    // Reads up to size bytes of the original of the group's record serial, from offset on.
    std::size_t ReadOriginal(std::uint64_t serial, std::uint64_t offset, char* buffer,
                             std::size_t size);
    // Sealed: those bytes of the original need not stay in memory once read (only a hint).
    // ReadOriginal and this may run on a thread of their own while no other member is called
    // (engine/Rewrite.h, R7).
    void DropOriginalFromMemory(std::uint64_t serial, std::uint64_t offset,
                                std::uint64_t size) noexcept;
    // Makes the group's records durable. Raises the journal error naming firstName.
    void Seal(const std::string& firstName);
    // Sealed: the file of the record will get other content than recorded (the fragment
    // changed since); records its length and checksum, durably, before it is written.
    void ChangeNewContent(std::uint64_t serial, std::uint64_t newLength, std::uint32_t newCrc,
                          const std::string& name);
    // Drops the group's records, except the one with serial keep (a file whose restore failed;
    // 0 for none), which stays for the next start. Durable when flush is set; otherwise a
    // crash may still roll the group back, which is safe while no success has been reported.
    // Sealed, before the file of the record is put back: records durably that it is, and where
    // what it held was saved ("" for nowhere), so that a start after a crash tells the user
    // that it went back. A failure is not raised: the putting back goes on all the same.
    void NoteRestoring(std::uint64_t serial, const std::string& copy = "") noexcept;
    // A flush that fails is not trusted for the bytes before it: they are written again and
    // flushed once more, and only a second failure is raised.
    void EndGroup(bool flush, std::uint64_t keep = 0);
    // untilTold: records of files put back, which stay until RetireTold.
    void EndGroup(bool flush, const std::vector<std::uint64_t>& keep,
                  const std::vector<std::uint64_t>& untilTold = {});
    // Idle, once the user has been told of the files put back: their records go.
    void RetireTold() noexcept;
    // At the program's end: removes the journal unless its log keeps records.
    void Close() noexcept;
    // Whether the log keeps records of earlier groups, which a start would roll back.
    bool KeepsEarlierRecords() const { return keptLength_ > journal_format::FileHeaderSize; }

private:
    void Create();
    void Append(const char* bytes, std::size_t size);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    void AppendDurably(const journal_format::RecordHeader& header);
    void ReserveRoom(std::uint64_t recordBytes);
    std::string EncodeOriginal(const OriginalRecord& record, std::uint64_t serial,
                               std::uint64_t originalLength) const;
    [[noreturn]] void RaiseAndDropRecord(const std::exception& error);
    void WriteFileHeader();

    sys::File file_;
    std::string path_;
    State state_ = State::Closed;
    std::uint64_t id_ = 0;
    std::uint64_t floor_ = 1;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t length_ = 0;             // where the log ends: the next record goes here
    std::uint64_t keptLength_ = 0;         // where the records kept from earlier groups end
    std::uint64_t unsent_ = 0;             // bytes appended since write-back was last started
    bool volatileFolder_ = false;          // the journal would not survive a power cut
    bool headerInDoubt_ = false;           // its last write may not have reached the disk
    std::vector<std::uint64_t> kept_;      // records kept for the next start
    std::vector<std::uint64_t> untilTold_; // records kept until the user is told
    std::function<void()> MarkDone(const std::vector<std::uint64_t>& serials);
    std::function<void()> EmptyLog();
    void FlushWriting(const std::function<void()>& write);
    struct GroupRecord {
        std::uint64_t serial;
        std::uint64_t originalAt; // where its original starts in the file
        sys::FileBirth birth;
    };
    std::vector<GroupRecord> group_;
    // What the group's files will grow by, for each file system (by device).
    std::map<std::uint64_t, std::uint64_t> growing_;
    // The record being appended: where it starts, and its name and header for the end.
    std::uint64_t recordStart_ = 0;
    OriginalRecord openRecord_;
    std::uint64_t openLength_ = 0;
    std::uint64_t openSerial_ = 0;
    std::uint64_t openAppended_ = 0; // bytes of its original appended so far
};

// The one journal of this program.
UndoJournal& ProgramJournal();

// The names in the journal folder: a program's journal is JournalPrefix, its process id, "-",
// a number and JournalSuffix; one being made, not yet claimed by its lock, ends in
// UnclaimedSuffix instead.
inline constexpr char JournalPrefix[] = "journal-";
inline constexpr char JournalSuffix[] = ".wwj";
inline constexpr char UnclaimedSuffix[] = ".tmp";

// The folder of the journals.
std::string JournalFolder();
// This program's journal file, or "" before its first record.
const std::string& JournalPath();
// Whether error says that a name leads nowhere: nothing there, or no valid name.
bool IsGone(const sys::InOutError& error);
// Raises the journal error, which names the folder, cause and the file left unwritten.
[[noreturn]] void RaiseJournalError(const std::exception& cause, const std::string& fileName);
// The error for a journal that ends before the original it was to give back.
sys::InOutError JournalEndsEarly(const std::string& path);
// At the program's end: removes this program's journal unless it keeps a record for the next
// start.
void CloseJournal() noexcept;

// Opens a journal file of the folder for reading and writing; the one place that does.
void OpenJournalFile(sys::File& file, const std::string& path);
// The names in the journal folder; the one place that lists it. Raises when it is missing.
std::vector<std::string> JournalFolderEntries();

// Saves bytes as a plain file in the journal folder, named prefix-id-serial-BASE (BASE the
// last part of name, a number added when that is taken): write fills the file, which is
// complete on the disk before it gets that name. Returns the name.
std::string SaveCopyBesideJournal(const std::string& prefix, std::uint64_t id, std::uint64_t serial,
                                  const std::string& name,
                                  const std::function<void(sys::File&)>& write);
