#include "engine/Recovery.h"

#include "engine/Checksum.h"
#include "engine/Journal.h"
#include "engine/JournalFormat.h"
#include "system/FileId.h"
#include "system/Folders.h"
#include "system/InOutError.h"
#include "system/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

namespace format = journal_format;
using format::RecordHeader;
using format::RecordKind;

// Files and records are compared, copied and put back a block at a time, so memory does not
// grow with their size.
constexpr std::size_t BlockSize = std::size_t{1} << 20;
// All bits set, so it cannot be mistaken for the offset of a record in a file.
constexpr std::uint64_t None = ~std::uint64_t{0};

// Two buffers, because Compare holds file content in buffer 0 while ForEachBlock fills buffer 1
// from the journal. A callback given to ForEachBlock must therefore not start another
// ForEachBlock.
char* Block(int which) {
    static std::unique_ptr<char[]> blocks[2] = {std::make_unique<char[]>(BlockSize),
                                                std::make_unique<char[]>(BlockSize)};
    return blocks[which].get();
}

// Up to count bytes from offset on; fewer where the file ends.
std::string ReadAt(sys::File& file, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    file.Seek(offset);
    std::size_t got = 0;
    // A read may deliver less than asked, so the loop goes on until count bytes are there or a
    // read delivers nothing.
    while (got < count) {
        const std::size_t delivered = file.Read(bytes.data() + got, count - got);
        if (delivered == 0) {
            break;
        }
        got += delivered;
    }
    bytes.resize(got);
    return bytes;
}

// Hands the size bytes from offset on to use, block by block; false when the file ends first.
bool ForEachBlock(sys::File& file, std::uint64_t offset, std::uint64_t size,
                  const std::function<void(const char*, std::size_t)>& use) {
    char* block = Block(1);
    file.Seek(offset);
    while (size > 0) {
        const std::size_t delivered =
            file.Read(block, static_cast<std::size_t>(std::min<std::uint64_t>(size, BlockSize)));
        // The callback has already seen the earlier blocks by now, so on false a caller must not
        // rely on what it gathered.
        if (delivered == 0) {
            return false;
        }
        use(block, delivered);
        size -= delivered;
    }
    return true;
}

// One file's record, as the log leaves it.
struct Leftover {
    std::uint64_t serial = 0;
    std::string name;
    bool byDevice = false; // format 1 knew a file system by its device number only
    std::uint64_t fileSystem = 0;
    std::uint64_t fileNumber = 0;
    sys::FileBirth birth; // all zero when the journal does not tell
    std::uint64_t originalLength = 0;
    // Offset in the journal file of the first byte of the original content.
    std::uint64_t payloadAt = 0;
    // Stays false for format 1 records, which carry no new length or checksum; Compare then cannot
    // report the new content.
    bool knowsNew = false;
    std::uint64_t newLength = 0;
    std::uint32_t newCrc = 0;
    bool restoring = false; // a roll-back began to put it back
    std::string foundCopy;  // where that roll-back saved what the file held
    bool damaged = false;
};

struct LeftoverJournal {
    // Off for a look that only asks which files a roll-back would write: an original whose
    // checksum fails then counts as one to put back, and the journals of running programs,
    // which may hold gigabytes of originals, are read a record header at a time.
    bool checkOriginals = true;
    std::string path;
    sys::File file;
    bool withHeader = false; // format 2 or 3
    std::uint64_t id = 0;
    std::vector<Leftover> records;
    std::vector<std::string> names; // of every record read, done or not
    bool readWhole = true;
    // The record the log ends in, cut short: a crash while it was appended left its file
    // untouched (J4), and then the file still holds the original it describes.
    std::optional<RecordHeader> cut;
    // Where NoteRestoring writes its next record; set by ReadFormatTwo alone.
    std::uint64_t appendAt = 0;
    std::uint64_t nextSerial = 0;
};

// The journals rolled back, locked until the user has been told.
std::vector<std::unique_ptr<LeftoverJournal>> Completed;

// The pointer goes stale as soon as a record is added to or erased from the list.
Leftover* FindRecord(LeftoverJournal& journal, std::uint64_t serial) {
    for (Leftover& record : journal.records) {
        if (record.serial == serial) {
            return &record;
        }
    }
    return nullptr;
}

// The whole record header at offset, if one is there.
bool HeaderAt(sys::File& file, std::uint64_t offset, RecordHeader& header, std::size_t& used) {
    std::string bytes = ReadAt(file, offset, format::MostFixedHeaderBytes);
    for (int round = 0; round < 3; ++round) {
        std::size_t needed = 0;
        switch (format::DecodeRecordHeader(bytes, header, needed, used)) {
        case format::Decoded::Whole:
            return true;
        case format::Decoded::Invalid:
            return false;
        case format::Decoded::NeedMore:
            if (bytes.size() >= needed) {
                return false;
            }
            bytes = ReadAt(file, offset, needed);
            if (bytes.size() < needed) {
                return false;
            }
        }
    }
    return false;
}

// Serials rise strictly along a log and start no lower than its floor, which tells its records
// from stale bytes further on. With floor 10 and last 12, serial 13 belongs, while 12 and 9 do
// not.
bool BelongsToLog(const RecordHeader& header, std::uint64_t floor, std::uint64_t last) {
    return header.serial >= floor && header.serial > last;
}

// Where a record of the log starts at or after from, with a serial above last: its existence
// shows that the log does not end before it. None when there is none.
std::uint64_t FindLaterRecord(sys::File& file, std::uint64_t from, std::uint64_t floor,
                              std::uint64_t last) {
    const std::uint64_t size = file.Size();
    for (std::uint64_t at = from; at < size;) {
        const std::string block = ReadAt(file, at, BlockSize + 3);
        for (std::size_t hit = block.find(format::RecordMagic); hit != std::string::npos;
             hit = block.find(format::RecordMagic, hit + 1)) {
            RecordHeader header;
            std::size_t used = 0;
            if (HeaderAt(file, at + hit, header, used) && BelongsToLog(header, floor, last)) {
                return at + hit;
            }
        }
        at += BlockSize;
    }
    return None;
}

// The checksum is carried from block to block. A payload of length 0 reads nothing and holds when
// crc is 0.
bool PayloadHolds(sys::File& file, std::uint64_t offset, std::uint64_t length, std::uint32_t crc) {
    std::uint32_t computed = 0;
    const bool whole = ForEachBlock(file, offset, length, [&](const char* bytes, std::size_t n) {
        computed = Crc32c(computed, bytes, n);
    });
    return whole && computed == crc;
}

void Apply(LeftoverJournal& journal, const RecordHeader& header, std::uint64_t payloadAt,
           bool damaged) {
    Leftover* record = FindRecord(journal, header.original);
    switch (header.kind) {
    case RecordKind::Original:
        journal.names.push_back(header.name);
        journal.records.push_back({header.serial,
                                   header.name,
                                   false,
                                   header.fileSystem,
                                   header.fileNumber,
                                   {},
                                   header.originalLength,
                                   payloadAt,
                                   true,
                                   header.newLength,
                                   header.newCrc,
                                   false,
                                   "",
                                   damaged});
        break;
    case RecordKind::NewContent:
        if (record != nullptr) {
            record->newLength = header.newLength;
            record->newCrc = header.newCrc;
        }
        break;
    case RecordKind::Done:
        std::erase_if(journal.records,
                      [&](const Leftover& r) { return r.serial == header.original; });
        break;
    case RecordKind::Restoring:
        if (record != nullptr) {
            record->restoring = true;
            record->foundCopy = header.name;
        }
        break;
    case RecordKind::Birth:
        if (record != nullptr) {
            record->birth = {header.born, header.longIdLow, header.longIdHigh};
        }
        break;
    case RecordKind::Seal:
        break;
    }
}

void ReadWithFileHeader(LeftoverJournal& journal) {
    const auto fileHeader =
        format::DecodeFileHeader(ReadAt(journal.file, 0, format::FileHeaderSize));
    journal.id = fileHeader->journalId;
    const std::uint64_t floor = fileHeader->floor;
    const std::uint64_t size = journal.file.Size();
    std::uint64_t at = format::FileHeaderSize;
    std::uint64_t last = 0;
    for (;;) {
        RecordHeader header;
        std::size_t used = 0;
        if (!HeaderAt(journal.file, at, header, used) || !BelongsToLog(header, floor, last)) {
            // The log ends here, unless a later record of it shows that this one is damaged.
            const std::uint64_t later = FindLaterRecord(journal.file, at + 1, floor, last);
            if (later == None) {
                break;
            }
            journal.readWhole = false;
            at = later;
            continue;
        }
        const std::uint64_t payloadAt = at + used;
        const std::uint64_t next = payloadAt + header.PayloadLength();
        bool damaged = false;
        if (header.kind == RecordKind::Original &&
            (next > size ||
             (journal.checkOriginals &&
              !PayloadHolds(journal.file, payloadAt, header.originalLength, header.originalCrc)))) {
            // Cut short by a crash when it is the last record (J4), damaged otherwise.
            if (next > size || FindLaterRecord(journal.file, next, floor, header.serial) == None) {
                journal.cut = header;
                journal.names.push_back(header.name);
                break;
            }
            damaged = true;
            journal.readWhole = false;
        }
        Apply(journal, header, payloadAt, damaged);
        last = header.serial;
        at = next;
    }
    journal.appendAt = at;
    journal.nextSerial = std::max(last, floor) + 1;
}

void ReadFormatOne(LeftoverJournal& journal) {
    const sys::FileIdentity identity = journal.file.Identity();
    journal.id = identity.inode * 0x9E3779B97F4A7C15u ^
                 static_cast<std::uint64_t>(identity.changedNanoseconds);
    const std::uint64_t size = journal.file.Size();
    std::uint64_t at = 0;
    std::uint64_t last = 0;
    for (;;) {
        const std::string headerBytes = ReadAt(journal.file, at, format::one::HeaderSize);
        const auto record = format::one::DecodeHeader(headerBytes);
        if (!record) {
            break;
        }
        const std::uint64_t bodyEnd =
            at + format::one::HeaderSize + record->nameLength + record->contentLength;
        if (record->nameLength > size || record->contentLength > size ||
            bodyEnd + format::one::TrailerSize > size) {
            break;
        }
        const std::string name =
            ReadAt(journal.file, at + format::one::HeaderSize, record->nameLength);
        std::uint32_t crc = Crc32c(0, headerBytes.data(), headerBytes.size());
        crc = Crc32c(crc, name.data(), name.size());
        const std::uint64_t payloadAt = at + format::one::HeaderSize + record->nameLength;
        ForEachBlock(journal.file, payloadAt, record->contentLength,
                     [&](const char* bytes, std::size_t n) { crc = Crc32c(crc, bytes, n); });
        const std::string stored = ReadAt(journal.file, bodyEnd, format::one::TrailerSize);
        std::uint32_t storedCrc = 0;
        for (int i = 3; i >= 0; --i) {
            storedCrc = storedCrc << 8 | static_cast<unsigned char>(stored[i]);
        }
        if (crc != storedCrc || record->serial <= last) {
            break; // torn by a crash, or left over from a group already done
        }
        last = record->serial;
        if (record->done) {
            std::erase_if(journal.records,
                          [&](const Leftover& r) { return r.serial == record->closes; });
        } else {
            journal.names.push_back(name);
            Leftover leftover;
            leftover.serial = record->serial;
            leftover.name = name;
            leftover.byDevice = true;
            leftover.fileSystem = record->device;
            leftover.fileNumber = record->fileNumber;
            leftover.originalLength = record->contentLength;
            leftover.payloadAt = payloadAt;
            journal.records.push_back(std::move(leftover));
        }
        at = bodyEnd + format::one::TrailerSize;
    }
}

// Records, durably, that the record's file is being put back and where what it held went.
void NoteRestoring(LeftoverJournal& journal, Leftover& record) {
    record.restoring = true;
    if (!journal.withHeader) {
        return;
    }
    RecordHeader header;
    header.kind = RecordKind::Restoring;
    header.serial = journal.nextSerial++;
    header.original = record.serial;
    header.name = record.foundCopy;
    const std::string bytes = format::EncodeRecordHeader(header);
    journal.file.Seek(journal.appendAt);
    journal.file.Write(bytes.data(), bytes.size());
    journal.appendAt += bytes.size();
    journal.file.FlushData();
}

// Both are true when the replacement changed nothing, both false when the file holds a mixture or
// something else.
struct Content {
    bool original = false;
    bool isNew = false;
};

// What the file holds, compared with the record's original byte for byte and with its new
// content by length and checksum.
Content Compare(sys::File& file, LeftoverJournal& journal, const Leftover& record) {
    char* mine = Block(0);
    bool original = file.Size() == record.originalLength;
    std::uint32_t crc = 0;
    std::uint64_t at = 0;
    file.Rewind();
    for (;;) {
        const std::size_t delivered = file.Read(mine, BlockSize);
        if (delivered == 0) {
            break;
        }
        // Goes on after a mismatch with the original, because the test for the new content needs
        // the checksum of the whole file.
        crc = Crc32c(crc, mine, delivered);
        // Keeps the comparison inside this record's payload if the file grows while it is read.
        if (original && at + delivered <= record.originalLength) {
            std::size_t compared = 0;
            ForEachBlock(journal.file, record.payloadAt + at, delivered,
                         [&](const char* theirs, std::size_t n) {
                             // The journal may arrive in smaller pieces than the file did;
                             // compared marks how far into the file's block they have come.
                             original = original && std::memcmp(mine + compared, theirs, n) == 0;
                             compared += n;
                         });
        } else {
            original = false;
        }
        at += delivered;
    }
    // The length is tested again because the file may have shrunk since its size was taken. An
    // empty file skips the loop and matches an original of length 0.
    return {original && at == record.originalLength,
            record.knowsNew && at == record.newLength && crc == record.newCrc};
}

void CopyFile(sys::File& from, sys::File& to) {
    char* block = Block(0);
    from.Rewind();
    for (std::size_t n; (n = from.Read(block, BlockSize)) > 0;) {
        to.Write(block, n);
    }
}

void CopyOriginal(LeftoverJournal& journal, const Leftover& record, sys::File& to) {
    if (!ForEachBlock(journal.file, record.payloadAt, record.originalLength,
                      [&](const char* bytes, std::size_t n) { to.Write(bytes, n); })) {
        throw JournalEndsEarly(journal.path);
    }
}

// A file removed since, whose number a new file got, differs in what the record knows of its
// birth; a journal of format 2, or a file system that keeps no birth time, tells nothing.
bool SameBirth(const sys::FileBirth& recorded, const sys::FileBirth& now) {
    return (recorded.bornNanoseconds == 0 || recorded.bornNanoseconds == now.bornNanoseconds) &&
           ((recorded.longIdLow == 0 && recorded.longIdHigh == 0) ||
            (recorded.longIdLow == now.longIdLow && recorded.longIdHigh == now.longIdHigh));
}

// Puts one record's file back, or saves its original beside the journal.
void RollBack(LeftoverJournal& journal, Leftover& record, RecoveryReport& report) {
    if (record.damaged) {
        report.damaged.push_back(record.name);
        return;
    }
    sys::File file;
    file.Bind(record.name);
    bool same = false;
    try {
        // A link is never followed: it may lead to any file, even to the recorded one
        // moved elsewhere, which is then no longer the file the user named.
        if (file.OpenExistingUnlessLink()) {
            const sys::FileIdentity now = file.Identity();
            const std::uint64_t fileSystem = record.byDevice ? now.device : file.FileSystemId();
            same = fileSystem == record.fileSystem && now.inode == record.fileNumber &&
                   SameBirth(record.birth, file.Birth());
        }
    } catch (const sys::InOutError& error) {
        if (!IsGone(error)) {
            throw;
        }
    }
    if (!same) {
        file.CloseAfterFailure();
        const std::string savedAt =
            SaveCopyBesideJournal("gerettet", journal.id, record.serial, record.name,
                                  [&](sys::File& copy) { CopyOriginal(journal, record, copy); });
        report.saved.emplace_back(record.name, savedAt);
        return;
    }
    try {
        file.LockForWriting();
        const Content now = Compare(file, journal, record);
        if (now.original || (now.isNew && !record.restoring)) {
            if (record.restoring) {
                report.restored.push_back(record.name);
                if (!record.foundCopy.empty()) {
                    report.found.emplace_back(record.name, record.foundCopy);
                }
            }
            file.Close();
            return;
        }
        if (!record.restoring) {
            record.foundCopy =
                SaveCopyBesideJournal("gefunden", journal.id, record.serial, record.name,
                                      [&](sys::File& copy) { CopyFile(file, copy); });
            NoteRestoring(journal, record);
        }
        file.Reserve(record.originalLength);
        file.Rewind();
        CopyOriginal(journal, record, file);
        file.Truncate(record.originalLength);
        file.FlushData();
    } catch (...) {
        file.CloseAfterFailure();
        throw;
    }
    file.Close();
    report.restored.push_back(record.name);
    if (!record.foundCopy.empty()) {
        report.found.emplace_back(record.name, record.foundCopy);
    }
}

// Whether the file named by the cut record still holds the original the record describes; if
// not, the journal was cut after its file was touched, and cannot put it back. A record whose
// checksums were still to come was never sealed, so its file was never touched.
bool HoldsCutOriginal(const RecordHeader& cut) {
    if (cut.originalCrc == 0 && cut.newLength == 0 && cut.newCrc == 0) {
        return true;
    }
    sys::File file;
    file.Bind(cut.name);
    try {
        file.OpenExisting();
        std::uint32_t crc = 0;
        const bool whole =
            file.Size() == cut.originalLength &&
            ForEachBlock(file, 0, cut.originalLength,
                         [&](const char* bytes, std::size_t n) { crc = Crc32c(crc, bytes, n); });
        file.Close();
        return whole && crc == cut.originalCrc;
    } catch (const sys::InOutError&) {
        file.CloseAfterFailure();
        return false;
    }
}

// Whether the name still leads to the open file: a program that ended removed its journal's
// name before it let go of the lock (J3).
bool NameLeadsTo(const std::string& path, sys::File& file) {
    try {
        const sys::FileId named = sys::IdentifyFile(path);
        const sys::FileIdentity open = file.Identity();
        return named.device == open.device && named.inode == open.inode;
    } catch (const sys::InOutError&) {
        // A path that cannot be identified, for example because it was just removed, counts as not
        // leading to the file.
        return false;
    }
}

void KeepAside(LeftoverJournal& journal, RecoveryReport& report) {
    for (const std::string& name : journal.names) {
        if (std::find(report.namedInKeptAside.begin(), report.namedInKeptAside.end(), name) ==
            report.namedInKeptAside.end()) {
            report.namedInKeptAside.push_back(name);
        }
    }
    const std::string folder = JournalFolder();
    const std::string stem = sys::InFolder(folder, "beiseite-" + sys::LastPathPart(journal.path));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
        if (sys::RenameWithoutReplacing(journal.path, aside)) {
            sys::FlushFolder(folder);
            report.keptAside.emplace_back(journal.path, aside);
            return;
        }
    }
    report.keptAside.emplace_back(journal.path, journal.path);
}

// Reads the records of an open journal, of whichever format it is; returns that.
format::FileKind ReadJournal(LeftoverJournal& journal) {
    const format::FileKind kind =
        format::KindOfFile(ReadAt(journal.file, 0, format::FileHeaderSize));
    switch (kind) {
    case format::FileKind::Empty:
    case format::FileKind::Unknown:
        break;
    case format::FileKind::FormatOne:
        ReadFormatOne(journal);
        break;
    case format::FileKind::WithHeader:
        journal.withHeader = true;
        ReadWithFileHeader(journal);
        break;
    }
    return kind;
}

void RecoverJournal(const std::string& path, RecoveryReport& report) {
    auto journal = std::make_unique<LeftoverJournal>();
    journal->path = path;
    OpenJournalFile(journal->file, path);
    if (!journal->file.TryLockLeavingReadable() || !NameLeadsTo(path, journal->file)) {
        journal->file.Close();
        return;
    }
    switch (ReadJournal(*journal)) {
    case format::FileKind::Empty:
        // A program's journal has its file header before it has its name; one emptied since
        // may have held records.
        if (journal->file.Size() > 0) {
            Completed.push_back(std::move(journal));
            return;
        }
        journal->readWhole = false;
        break;
    case format::FileKind::Unknown:
        journal->readWhole = false;
        break;
    case format::FileKind::FormatOne:
    case format::FileKind::WithHeader:
        break;
    }
    if (journal->cut && !HoldsCutOriginal(*journal->cut)) {
        journal->readWhole = false;
        report.damaged.push_back(journal->cut->name);
    }
    bool allDone = true;
    for (Leftover& record : journal->records) {
        try {
            RollBack(*journal, record, report);
        } catch (const std::exception& error) {
            allDone = false;
            report.failed.emplace_back(record.name, error.what());
        }
    }
    if (!allDone) {
        journal->file.Close(); // the next start tries again
    } else if (!journal->readWhole) {
        KeepAside(*journal, report);
        journal->file.Close();
    } else {
        Completed.push_back(std::move(journal));
    }
}

bool EndsWith(const std::string& text, const std::string& end) {
    // Without the size test the subtraction would wrap for a text shorter than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsSavedCopy(const std::string& name) {
    for (const char* prefix : {"gefunden-", "gerettet-", "fremd-"}) {
        if (name.rfind(prefix, 0) == 0 && !EndsWith(name, ".teil")) {
            return true;
        }
    }
    return false;
}

// The saved copies the folder holds once the journals are rolled back.
void ListSavedCopies(const std::string& folder, RecoveryReport& report) {
    std::vector<std::string> names;
    try {
        names = JournalFolderEntries();
    } catch (const sys::InOutError&) {
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!IsSavedCopy(name)) {
            continue;
        }
        const std::string path = sys::InFolder(folder, name);
        sys::File copy;
        try {
            OpenJournalFile(copy, path);
            report.copiesBytes += copy.Size();
            copy.Close();
        } catch (const sys::InOutError&) {
            copy.CloseAfterFailure();
        }
        report.copies.push_back(path);
    }
}

std::string SizeText(std::uint64_t bytes) {
    if (bytes < (std::uint64_t{1} << 20)) {
        return std::to_string(bytes) + " Bytes";
    }
    const std::uint64_t tenths = bytes * 10 / (std::uint64_t{1} << 20);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " MiB";
}

bool IsJournalName(const std::string& name) {
    return name.rfind(JournalPrefix, 0) == 0 && EndsWith(name, JournalSuffix);
}

} // namespace

JournalLook JournalLook::Take(const std::string& name) {
    JournalLook look;
    const std::string folder = JournalFolder();
    std::vector<std::string> names;
    try {
        // A plain listing, as a pass makes one for every few files: whether the folder can be
        // trusted is asked when a journal in it is opened, and the program's own journal was
        // made only in a folder that can.
        names = sys::FolderEntries(folder);
    } catch (const sys::InOutError& error) {
        if (IsGone(error)) {
            return look; // no folder, no journal
        }
        RaiseJournalError(error, name);
    }
    for (const std::string& entry : names) {
        const std::string path = sys::InFolder(folder, entry);
        // This program's own records are of the files it holds, but for those it keeps from
        // earlier groups: the files whose restore failed.
        if (!IsJournalName(entry) ||
            (path == JournalPath() && !ProgramJournal().KeepsEarlierRecords())) {
            continue;
        }
        LeftoverJournal journal;
        journal.path = path;
        journal.checkOriginals = false;
        try {
            OpenJournalFile(journal.file, path);
            ReadJournal(journal);
            journal.file.Close();
        } catch (const sys::InOutError& error) {
            if (IsGone(error)) {
                continue; // told and removed just now
            }
            RaiseJournalError(error, name);
        }
        for (const Leftover& record : journal.records) {
            if (!record.damaged) {
                look.records_.push_back(
                    {path, record.byDevice, record.fileSystem, record.fileNumber, record.birth});
            }
        }
    }
    return look;
}

void JournalLook::Refuse(sys::File& file, const std::string& name,
                         const sys::FileIdentity& identity) const {
    std::optional<std::uint64_t> fileSystem;
    sys::FileBirth birth;
    // As RollBack tells whether the file it would write is the record's.
    for (const Record& record : records_) {
        if (record.fileNumber != identity.inode) {
            continue;
        }
        if (!fileSystem) {
            fileSystem = file.FileSystemId();
            birth = file.Birth();
        }
        if ((record.byDevice ? identity.device : *fileSystem) == record.fileSystem &&
            SameBirth(record.birth, birth)) {
            throw sys::InOutError(sys::InOutErrorKind::Other, EBUSY,
                                  "Die Datei »" + sys::Bytes(name) + "« steht noch im Journal »" +
                                      sys::Bytes(record.journal) +
                                      "«, aus dem ein Start von Wandelwerk ihren alten "
                                      "Inhalt zurückschreibt; sie wurde nicht überschrieben");
        }
    }
}

void RefuseFileAJournalWouldPutBack(sys::File& file, const std::string& name) {
    JournalLook::Take(name).Refuse(file, name, file.Identity());
}

RecoveryReport RecoverLeftoverJournals() {
    RecoveryReport report;
    const std::string folder = JournalFolder();
    std::vector<std::string> names;
    try {
        names = JournalFolderEntries();
    } catch (const sys::InOutError& error) {
        if (!IsGone(error)) {
            report.folderError = error.what();
        }
        return report; // no folder, no journal
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = sys::InFolder(folder, name);
        if (name.rfind(JournalPrefix, 0) != 0 || path == JournalPath()) {
            continue;
        }
        try {
            if (EndsWith(name, JournalSuffix)) {
                RecoverJournal(path, report);
            } else if (EndsWith(name, UnclaimedSuffix)) {
                // A start that ended before it claimed its journal wrote nothing into it.
                sys::File unclaimed;
                OpenJournalFile(unclaimed, path);
                if (unclaimed.TryLockLeavingReadable() && NameLeadsTo(path, unclaimed)) {
                    sys::RemoveFile(path);
                }
                unclaimed.Close();
            }
        } catch (const std::exception& error) {
            report.failed.emplace_back(path, error.what());
        }
    }
    ListSavedCopies(folder, report);
    return report;
}

void EndRecovery() noexcept {
    for (auto& journal : Completed) {
        try {
            // Removed while the lock is still held, so that another start that gets the lock
            // afterwards finds the name gone and leaves. If removal fails, the journal stays for
            // the next start and the loop goes on.
            sys::RemoveFile(journal->path);
            sys::FlushFolder(JournalFolder());
        } catch (...) {
        }
        journal->file.CloseAfterFailure();
    }
    Completed.clear();
}

sys::Message RecoveryMessage(const RecoveryReport& report) {
    sys::Message copies = "";
    if (!report.copies.empty()) {
        copies = "Im Ordner »" + sys::Bytes(JournalFolder()) +
                 "« liegen gesicherte Kopien, zusammen " +
                 sys::Bytes(SizeText(report.copiesBytes)) +
                 "; Wandelwerk löscht sie nicht, sie bleiben, bis Sie sie entfernen:";
        for (const std::string& copy : report.copies) {
            copies += "\n»" + sys::Bytes(copy) + "«";
        }
    }
    if (report.Empty()) {
        return copies;
    }
    if (!report.folderError.empty()) {
        // Whether a rewrite was under way is not known: the folder was not looked into.
        return sys::Bytes(report.folderError);
    }
    sys::Message text =
        "Wandelwerk wurde beim letzten Mal beendet, während es Dateien überschrieb.";
    if (!report.restored.empty()) {
        text += sys::Message("\n\nDiese Dateien haben wieder ihren alten Inhalt:");
        for (const std::string& name : report.restored) {
            text += "\n»" + sys::Bytes(name) + "«";
        }
    }
    if (!report.found.empty()) {
        text += sys::Message("\n\nDiese Dateien waren inzwischen weder alt noch ganz neu; was sie "
                             "enthielten, wurde gesichert, bevor der alte Inhalt zurückkam:");
        for (const auto& [name, copy] : report.found) {
            text += "\n»" + sys::Bytes(name) + "« → »" + sys::Bytes(copy) + "«";
        }
    }
    if (!report.saved.empty()) {
        text += sys::Message(
            "\n\nDiese Dateien wurden inzwischen entfernt oder durch andere Dateien "
            "oder Verknüpfungen ersetzt, und diese blieben unberührt; ihr alter Inhalt "
            "liegt jetzt hier:");
        for (const auto& [name, savedAt] : report.saved) {
            text += "\n»" + sys::Bytes(name) + "« → »" + sys::Bytes(savedAt) + "«";
        }
    }
    if (!report.damaged.empty()) {
        text += sys::Message(
            "\n\nVon diesen Dateien ist der alte Inhalt im Journal beschädigt und konnte "
            "nicht zurückgeschrieben werden; sie blieben, wie sie sind:");
        for (const std::string& name : report.damaged) {
            text += "\n»" + sys::Bytes(name) + "«";
        }
    }
    if (!report.keptAside.empty()) {
        text += sys::Message("\n\nDiese Journale ließen sich nicht ganz lesen; alles Lesbare wurde "
                             "zurückgeschrieben, und sie bleiben aufbewahrt:");
        for (const auto& [journal, aside] : report.keptAside) {
            text += "\n»" + sys::Bytes(journal) + "« → »" + sys::Bytes(aside) + "«";
        }
        if (!report.namedInKeptAside.empty()) {
            text += sys::Message("\nSie nennen diese Dateien:");
            for (const std::string& name : report.namedInKeptAside) {
                text += "\n»" + sys::Bytes(name) + "«";
            }
        }
    }
    if (!report.failed.empty()) {
        text += sys::Message(
                    "\n\nDiese Dateien konnten nicht zurückgeschrieben werden; ihr alter Inhalt "
                    "bleibt im Journal im Ordner »") +
                sys::Bytes(JournalFolder()) + "«, und der nächste Start versucht es erneut:";
        for (const auto& [name, why] : report.failed) {
            text += "\n»" + sys::Bytes(name) + "«: " + sys::Bytes(why);
        }
    }
    if (!report.copies.empty()) {
        text += "\n\n" + copies;
    }
    return text;
}
