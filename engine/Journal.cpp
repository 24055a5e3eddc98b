#include "engine/Journal.h"

#include "engine/JournalFormat.h"
#include "system/Folders.h"
#include "system/InOutError.h"
#include "system/OwnFolder.h"
#include "system/Process.h"
#include "system/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>

namespace {

using journal_format::RecordHeader;
using journal_format::RecordKind;

const char* const PartialSuffix = ".teil";

// Creates a new file under the first name that nameFor gives for 0, 1, 2, ... that no file
// has yet; returns the number of that name.
int CreateUnderFreeName(sys::File& file, const std::function<std::string(int)>& nameFor) {
    for (int attempt = 0;; ++attempt) {
        file.Bind(nameFor(attempt));
        try {
            file.CreateExclusive();
            return attempt;
        } catch (const sys::InOutError& error) {
            if (attempt >= 100 || error.Kind() != sys::InOutErrorKind::AlreadyExists) {
                throw;
            }
        }
    }
}

// Nothing is made in a state folder that is there and not the user's own.
void RefuseAFolderNotTheUsersOwn(const std::string& folder) {
    try {
        const sys::OwnFolder own(folder, false);
    } catch (const sys::InOutError& error) {
        if (error.Kind() != sys::InOutErrorKind::FileNotFound) {
            throw;
        }
        sys::CheckFoldersAbove(folder);
    }
}

std::uint64_t NewJournalId() {
    std::random_device device;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return (std::uint64_t{device()} << 32 ^ device()) ^ static_cast<std::uint64_t>(now);
}

std::string Hex(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) {
        text[static_cast<std::size_t>(i)] = digits[value & 15];
    }
    return text;
}

} // namespace

void RaiseJournalError(const std::exception& cause, const std::string& fileName) {
    const sys::Message message = "Das Journal im Ordner »" + sys::Bytes(JournalFolder()) +
                                 "« lässt sich nicht schreiben (" + sys::Bytes(cause.what()) +
                                 "); die Datei »" + sys::Bytes(fileName) +
                                 "« wurde nicht überschrieben";
    // The cause's kind and number go on, with the numbering they came with.
    if (const auto* inOut = dynamic_cast<const sys::InOutError*>(&cause)) {
        throw sys::InOutError(*inOut, message);
    }
    throw sys::InOutError(sys::InOutErrorKind::Other, EIO, message);
}

bool IsGone(const sys::InOutError& error) {
    return error.Kind() == sys::InOutErrorKind::FileNotFound ||
           error.Kind() == sys::InOutErrorKind::InvalidName;
}

sys::InOutError JournalEndsEarly(const std::string& path) {
    return sys::InOutError(sys::InOutErrorKind::Other, EIO,
                           "Das Journal »" + sys::Bytes(path) + "« endet vorzeitig");
}

void OpenJournalFile(sys::File& file, const std::string& path) {
    const sys::OwnFolder own(JournalFolder(), false);
    const std::string name = sys::LastPathPart(path);
    own.CheckEntry(name); // no link is followed, no FIFO opened
    file.Bind(path);
    file.OpenOwn();
    try {
        own.CheckEntry(name, &file);
    } catch (...) {
        file.CloseAfterFailure();
        throw;
    }
}

std::vector<std::string> JournalFolderEntries() {
    return sys::OwnFolder(JournalFolder(), false).Entries();
}

std::string SaveCopyBesideJournal(const std::string& prefix, std::uint64_t id, std::uint64_t serial,
                                  const std::string& name,
                                  const std::function<void(sys::File&)>& write) {
    const std::string folder = JournalFolder();
    RefuseAFolderNotTheUsersOwn(folder);
    sys::MakeFolders(folder);
    const std::string stem =
        sys::InFolder(folder, prefix + "-" + Hex(id) + "-" + std::to_string(serial) + "-" +
                                  sys::LastPathPart(name));
    // A copy that a killed start left half-written has this name; it is written anew.
    sys::File copy;
    copy.Bind(stem + PartialSuffix);
    try {
        copy.CreateExclusive();
    } catch (const sys::InOutError& error) {
        if (error.Kind() != sys::InOutErrorKind::AlreadyExists) {
            throw;
        }
        OpenJournalFile(copy, stem + PartialSuffix);
        copy.Truncate(0);
    }
    try {
        write(copy);
        copy.FlushData();
        copy.Close();
    } catch (...) {
        copy.CloseAfterFailure();
        throw;
    }
    for (int attempt = 0;; ++attempt) {
        const std::string saved = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
        if (sys::RenameWithoutReplacing(stem + PartialSuffix, saved)) {
            sys::FlushFolder(folder);
            return saved;
        }
        if (attempt >= 100) {
            throw sys::InOutError(sys::InOutErrorKind::AlreadyExists, EEXIST,
                                  "Kein freier Name für »" + sys::Bytes(stem) + "«");
        }
    }
}

// Creates the journal under a name no other journal has, locked before any other start can
// see it under that name (J3).
void UndoJournal::Create() {
    const std::string folder = JournalFolder();
    RefuseAFolderNotTheUsersOwn(folder);
    std::optional<sys::OwnFolder> own;
    const std::string stem =
        sys::InFolder(folder, JournalPrefix + std::to_string(sys::ProcessId()) + "-");
    for (int next = 0, remade = 0;;) {
        int number = 0;
        try {
            sys::MakeFolders(folder);
            number = next + CreateUnderFreeName(file_, [&](int attempt) {
                         return stem + std::to_string(next + attempt) + UnclaimedSuffix;
                     });
        } catch (const sys::InOutError& error) {
            // Another program that ended just now removed the folder, empty, after it was made.
            // Each try costs a few microseconds, and one that keeps removing it wins most of
            // them on a slow machine, so the bound is high.
            if (!IsGone(error) || ++remade > 10000) {
                throw;
            }
            continue;
        }
        const std::string unclaimed = file_.Name();
        // The folder may have been removed and made again since it was checked: the one that
        // holds the new file now, and so stays, is the one checked.
        own.reset();
        try {
            own.emplace(folder, false);
        } catch (...) {
            file_.CloseAfterFailure();
            sys::RemoveFile(unclaimed);
            throw;
        }
        volatileFolder_ = own->Volatile();
        file_.LockLeavingReadable();
        id_ = NewJournalId();
        floor_ = nextSerial_;
        length_ = 0;
        WriteFileHeader();
        const std::string claimed = stem + std::to_string(number) + JournalSuffix;
        if (sys::RenameWithoutReplacing(unclaimed, claimed)) {
            file_.Bind(claimed);
            path_ = claimed;
            own->CheckEntry(sys::LastPathPart(claimed), &file_);
            break;
        }
        file_.CloseAfterFailure();
        sys::RemoveFile(unclaimed);
        next = number + 1;
    }
    length_ = keptLength_ = journal_format::FileHeaderSize;
    state_ = State::Idle;
    sys::FlushFolder(folder);
}

void UndoJournal::WriteFileHeader() {
    file_.Seek(0);
    const std::string header = journal_format::EncodeFileHeader({id_, floor_});
    file_.Write(header.data(), header.size());
    file_.Seek(length_ < header.size() ? header.size() : length_);
}

void UndoJournal::Append(const char* bytes, std::size_t size) {
    // Reading an original back moves the file's position; records always go at the log's end.
    file_.Seek(length_);
    file_.Write(bytes, size);
    length_ += size;
    // Each batch of originals goes to the disk while the next files are read, so that the
    // seal has less to wait for.
    unsent_ += size;
    if (unsent_ >= WriteBackBatch) {
        file_.StartWriteBack();
        unsent_ = 0;
    }
}

// Room for a large record first, so that an original too large for the folder's free space
// is refused at once, not after gigabytes were written; a small one fails as quickly in its
// write. Either way no byte of its file has been written yet.
void UndoJournal::ReserveRoom(std::uint64_t recordBytes) {
    if (recordBytes >= WriteBackBatch) {
        file_.Reserve(length_ + recordBytes);
    }
}

std::string UndoJournal::EncodeOriginal(const OriginalRecord& record, std::uint64_t serial,
                                        std::uint64_t originalLength) const {
    RecordHeader header;
    header.kind = RecordKind::Original;
    header.serial = serial;
    header.fileSystem = record.fileSystem;
    header.fileNumber = record.fileNumber;
    header.originalLength = originalLength;
    header.originalCrc = record.originalCrc;
    header.newLength = record.newLength;
    header.newCrc = record.newCrc;
    header.name = record.name;
    return journal_format::EncodeRecordHeader(header);
}

// Drops the record being appended, so that the log ends where it did, and raises the error.
void UndoJournal::RaiseAndDropRecord(const std::exception& error) {
    CancelOriginal();
    RaiseJournalError(error, openRecord_.name);
}

std::uint64_t UndoJournal::BeginOriginal(const OriginalRecord& record,
                                         std::uint64_t originalLength) {
    openRecord_ = record;
    openLength_ = originalLength;
    openSerial_ = 0;
    recordStart_ = length_;
    try {
        if (state_ == State::Closed) {
            Create();
            recordStart_ = length_;
        }
        if (volatileFolder_ && !sys::OnVolatileFileSystem(record.name)) {
            sys::RefuseVolatileStateFolder(JournalFolder());
        }
        const std::string header = EncodeOriginal(record, nextSerial_, originalLength);
        if (record.sparse) {
            // Its holes are left unwritten, so the journal must read as zeros past the log.
            if (file_.Size() > length_) {
                file_.Truncate(length_);
            }
        } else {
            ReserveRoom(header.size() + originalLength);
        }
        Append(header);
        openAppended_ = 0;
        openSerial_ = nextSerial_++;
        group_.push_back({openSerial_, length_, record.birth});
        state_ = State::Gathering;
        return openSerial_;
    } catch (const std::exception& error) {
        RaiseAndDropRecord(error);
    }
}

namespace {

constexpr std::size_t HolePiece = 4096;

bool AllZero(const char* bytes, std::size_t size) {
    return size > 0 && bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0;
}

} // namespace

// A sparse original's pieces of zeros, each a block of the file, are skipped, not written:
// they stay holes of the journal, which reads them back as zeros.
void UndoJournal::AppendOriginal(const char* bytes, std::size_t size) {
    try {
        if (!openRecord_.sparse) {
            Append(bytes, size);
            return;
        }
        for (std::size_t at = 0; at < size;) {
            const std::size_t piece = std::min(
                HolePiece - static_cast<std::size_t>(openAppended_ % HolePiece), size - at);
            if (AllZero(bytes + at, piece)) {
                length_ += piece;
            } else {
                Append(bytes + at, piece);
            }
            at += piece;
            openAppended_ += piece;
        }
    } catch (const std::exception& error) {
        RaiseAndDropRecord(error);
    }
}

void UndoJournal::FinishOriginal(std::uint32_t originalCrc, std::uint64_t newLength,
                                 std::uint32_t newCrc) {
    try {
        openRecord_.originalCrc = originalCrc;
        openRecord_.newLength = newLength;
        openRecord_.newCrc = newCrc;
        const std::string header = EncodeOriginal(openRecord_, openSerial_, openLength_);
        file_.Seek(recordStart_);
        file_.Write(header.data(), header.size());
    } catch (const std::exception& error) {
        RaiseAndDropRecord(error);
    }
}

void UndoJournal::CancelOriginal() noexcept {
    if (openSerial_ != 0 && !group_.empty() && group_.back().serial == openSerial_) {
        group_.pop_back();
    }
    openSerial_ = 0;
    try {
        if (file_.IsOpen() && length_ > recordStart_) {
            length_ = recordStart_;
            file_.Truncate(recordStart_);
        }
    } catch (...) {
    }
    if (group_.empty() && state_ == State::Gathering) {
        state_ = State::Idle;
    }
}

namespace {

std::string Mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::string FolderOf(const std::string& name) {
    const std::string last = sys::LastPathPart(name);
    return last.size() < name.size() ? name.substr(0, name.size() - last.size() - 1) : ".";
}

// What a file system can give: what is free less the reserve, 1 GiB or 5 % of its size.
struct Budget {
    std::uint64_t available;
    std::uint64_t reserve;
    bool Fits(std::uint64_t bytes) const {
        return available >= reserve && available - reserve >= bytes;
    }
    std::string Says(std::uint64_t bytes) const {
        return Mebibytes(bytes) + " gebraucht, " + Mebibytes(available) +
               " frei, und Wandelwerk lässt mindestens " + Mebibytes(reserve) + " frei";
    }
};

Budget BudgetOf(const sys::Room& room) {
    return {room.available, std::min<std::uint64_t>(std::uint64_t{1} << 30, room.total / 20)};
}

} // namespace

void UndoJournal::CheckRoom(sys::File& file, const std::string& name, std::uint64_t recordBytes,
                            std::uint64_t growth) {
    std::uint64_t journalDevice = 0;
    Budget journalBudget{};
    try {
        if (state_ == State::Closed) {
            Create();
        }
        journalDevice = file_.Identity().device;
        journalBudget = BudgetOf(file_.FileSystemRoom());
    } catch (const std::exception& error) {
        RaiseJournalError(error, name);
    }
    const std::uint64_t fileDevice = file.Identity().device;
    const Budget fileBudget = BudgetOf(file.FileSystemRoom());
    const std::uint64_t journalNeeds = recordBytes + growing_[journalDevice];
    if (!journalBudget.Fits(journalNeeds)) {
        RaiseJournalError(
            sys::InOutError(sys::InOutErrorKind::Other, ENOSPC,
                            sys::Message::FromSource("auf seinem Datenträger: " +
                                                     journalBudget.Says(journalNeeds))),
            name);
    }
    const std::uint64_t fileNeeds =
        growing_[fileDevice] + growth + (fileDevice == journalDevice ? recordBytes : 0);
    if (!fileBudget.Fits(fileNeeds)) {
        throw sys::InOutError(
            sys::InOutErrorKind::Other, ENOSPC,
            "Die Datei »" + sys::Bytes(name) +
                "« wurde nicht überschrieben: ihr neuer Inhalt hat auf dem Datenträger des "
                "Ordners »" +
                sys::Bytes(FolderOf(name)) + "« keinen Platz (" +
                sys::Message::FromSource(fileBudget.Says(fileNeeds)) + ")");
    }
    growing_[fileDevice] += growth;
}

std::uint64_t UndoJournal::AddOriginal(const OriginalRecord& record, const FileContent& original) {
    const std::uint64_t serial = BeginOriginal(record, original.size());
    AppendOriginal(original.data(), original.size());
    return serial;
}

std::size_t UndoJournal::ReadOriginal(std::uint64_t serial, std::uint64_t offset, char* buffer,
                                      std::size_t size) {
    for (const GroupRecord& record : group_) {
        if (record.serial == serial) {
            file_.Seek(record.originalAt + offset);
            return file_.Read(buffer, size);
        }
    }
    throw sys::InOutError(sys::InOutErrorKind::Other, EIO,
                          "Das Journal »" + sys::Bytes(path_) + "« hält die Datei nicht");
}

void UndoJournal::DropOriginalFromMemory(std::uint64_t serial, std::uint64_t offset,
                                         std::uint64_t size) noexcept {
    for (const GroupRecord& record : group_) {
        if (record.serial == serial) {
            file_.DropFromMemory(record.originalAt + offset, size);
            return;
        }
    }
}

void UndoJournal::Seal(const std::string& firstName) {
    if (state_ != State::Gathering) {
        return;
    }
    try {
        // One write: the births and the seal.
        std::string records;
        for (const GroupRecord& record : group_) {
            if (record.birth != sys::FileBirth{}) {
                RecordHeader birth;
                birth.kind = RecordKind::Birth;
                birth.serial = nextSerial_++;
                birth.original = record.serial;
                birth.born = record.birth.bornNanoseconds;
                birth.longIdLow = record.birth.longIdLow;
                birth.longIdHigh = record.birth.longIdHigh;
                records += journal_format::EncodeRecordHeader(birth);
            }
        }
        RecordHeader seal;
        seal.kind = RecordKind::Seal;
        seal.serial = nextSerial_++;
        records += journal_format::EncodeRecordHeader(seal);
        Append(records);
        if (headerInDoubt_) {
            // The stale records after this group must not pass for its own.
            WriteFileHeader();
        }
        file_.FlushData();
        headerInDoubt_ = false;
    } catch (const std::exception& error) {
        RaiseJournalError(error, firstName);
    }
    state_ = State::Sealed;
}

void UndoJournal::AppendDurably(const RecordHeader& header) {
    Append(journal_format::EncodeRecordHeader(header));
    file_.FlushData();
}

void UndoJournal::ChangeNewContent(std::uint64_t serial, std::uint64_t newLength,
                                   std::uint32_t newCrc, const std::string& name) {
    try {
        RecordHeader header;
        header.kind = RecordKind::NewContent;
        header.serial = nextSerial_++;
        header.original = serial;
        header.newLength = newLength;
        header.newCrc = newCrc;
        AppendDurably(header);
    } catch (const std::exception& error) {
        RaiseJournalError(error, name);
    }
}

void UndoJournal::NoteRestoring(std::uint64_t serial, const std::string& copy) noexcept {
    try {
        RecordHeader header;
        header.kind = RecordKind::Restoring;
        header.serial = nextSerial_++;
        header.original = serial;
        header.name = copy;
        AppendDurably(header);
    } catch (...) {
    }
}

void UndoJournal::EndGroup(bool flush, std::uint64_t keep) {
    EndGroup(flush, keep != 0 ? std::vector<std::uint64_t>{keep} : std::vector<std::uint64_t>{});
}

void UndoJournal::EndGroup(bool flush, const std::vector<std::uint64_t>& keep,
                           const std::vector<std::uint64_t>& untilTold) {
    if (state_ == State::Closed) {
        return;
    }
    kept_.insert(kept_.end(), keep.begin(), keep.end());
    untilTold_.insert(untilTold_.end(), untilTold.begin(), untilTold.end());
    const bool keeps =
        !kept_.empty() || !untilTold_.empty() || keptLength_ > journal_format::FileHeaderSize;
    std::vector<std::uint64_t> done;
    for (const GroupRecord& record : group_) {
        if (std::find(kept_.begin(), kept_.end(), record.serial) == kept_.end() &&
            std::find(untilTold_.begin(), untilTold_.end(), record.serial) == untilTold_.end()) {
            done.push_back(record.serial);
        }
    }
    group_.clear();
    growing_.clear();
    const std::function<void()> write = keeps ? MarkDone(done) : EmptyLog();
    if (flush) {
        FlushWriting(write);
    }
    state_ = State::Idle;
}

void UndoJournal::RetireTold() noexcept {
    if (untilTold_.empty() || state_ != State::Idle) {
        return;
    }
    try {
        const std::vector<std::uint64_t> told = std::move(untilTold_);
        untilTold_.clear();
        const bool keeps = !kept_.empty();
        FlushWriting(keeps ? MarkDone(told) : EmptyLog());
    } catch (...) {
    }
}

// Records kept stay where they are; the others are marked done after them.
std::function<void()> UndoJournal::MarkDone(const std::vector<std::uint64_t>& serials) {
    std::string marks;
    for (const std::uint64_t serial : serials) {
        RecordHeader done;
        done.kind = RecordKind::Done;
        done.serial = nextSerial_++;
        done.original = serial;
        marks += journal_format::EncodeRecordHeader(done);
    }
    const std::uint64_t marksAt = length_;
    Append(marks);
    keptLength_ = length_;
    return [this, marks, marksAt] {
        file_.Seek(marksAt);
        file_.Write(marks.data(), marks.size());
    };
}

// A floor above every serial empties the log; the cut after it lets no original of the group
// stay in the state folder while the program runs.
std::function<void()> UndoJournal::EmptyLog() {
    if (length_ <= journal_format::FileHeaderSize) {
        return [] {};
    }
    floor_ = nextSerial_;
    length_ = keptLength_ = journal_format::FileHeaderSize;
    const auto write = [this] {
        WriteFileHeader();
        file_.Truncate(journal_format::FileHeaderSize);
    };
    write();
    return write;
}

// A flush that fails is not trusted for what was written before it: write writes that again.
void UndoJournal::FlushWriting(const std::function<void()>& write) {
    try {
        file_.FlushData();
    } catch (...) {
        headerInDoubt_ = true;
        write();
        file_.FlushData();
    }
    headerInDoubt_ = false;
}

void UndoJournal::Close() noexcept {
    if (state_ != State::Closed) {
        if (length_ > journal_format::FileHeaderSize) {
            return; // the records stay, and the lock with them until the program is gone
        }
        try {
            sys::RemoveFile(path_);
        } catch (...) {
        }
        file_.CloseAfterFailure();
        path_.clear();
        state_ = State::Closed;
    }
    // The folder is needed only while a journal is in it; a program that creates its journal
    // just now makes the folder again, or keeps it from going.
    try {
        sys::RemoveFolderIfEmpty(JournalFolder());
    } catch (...) {
    }
}

namespace {
// Built before main, like the rewrite's group, for the same reason.
UndoJournal TheJournal;
} // namespace

UndoJournal& ProgramJournal() {
    return TheJournal;
}

std::string JournalFolder() {
    return sys::StateFolder();
}

const std::string& JournalPath() {
    return ProgramJournal().Path();
}

void CloseJournal() noexcept {
    ProgramJournal().Close();
}
