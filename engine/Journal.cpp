#include "engine/Journal.h"

#include "engine/Checksum.h"
#include "system/Folders.h"
#include "system/InOutError.h"
#include "system/OwnFolder.h"
#include "system/Text.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr std::uint32_t Magic = 0x314A5757; // "WWJ1"
constexpr std::uint32_t OriginalRecord = 1;
constexpr std::uint32_t DoneRecord = 2;
constexpr std::size_t HeaderSize = 4 + 4 + 8 + 5 * 8 + 4 + 8;
constexpr std::size_t TrailerSize = 4;
const char* const JournalPrefix = "journal-";
const char* const JournalSuffix = ".wwj";
const char* const UnclaimedSuffix = ".tmp";

struct Record {
    std::uint64_t sequence = 0;
    std::string name;
    sys::FileIdentity identity;
    FileContent original;
};

sys::File Journal;
std::string Path;
std::uint64_t Length = 0;     // bytes written so far
std::uint64_t KeptLength = 0; // bytes that hold records kept for the next start
std::uint64_t NextSequence = 1;
std::uint64_t UnsentLength = 0; // bytes appended since the last write-back was started
std::vector<std::pair<std::uint64_t, std::string>> GroupRecords;
bool VolatileFolder = false; // the journal would not survive a power cut

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

void Put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

std::uint64_t Get(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    }
    return value;
}

std::string Header(std::uint32_t type, std::uint64_t sequence, const sys::FileIdentity& identity,
                   std::size_t nameLength, std::uint64_t contentLength) {
    std::string header;
    header.reserve(HeaderSize);
    Put32(header, Magic);
    Put32(header, type);
    Put64(header, sequence);
    Put64(header, identity.device);
    Put64(header, identity.inode);
    Put64(header, identity.size);
    Put64(header, static_cast<std::uint64_t>(identity.modifiedNanoseconds));
    Put64(header, static_cast<std::uint64_t>(identity.changedNanoseconds));
    Put32(header, static_cast<std::uint32_t>(nameLength));
    Put64(header, contentLength);
    return header;
}

[[noreturn]] void RaiseJournalError(const std::exception& cause, const std::string& fileName) {
    const auto* inOut = dynamic_cast<const sys::InOutError*>(&cause);
    throw sys::InOutError(inOut != nullptr ? inOut->Kind() : sys::InOutErrorKind::Other,
                          inOut != nullptr ? inOut->Number() : EIO,
                          sys::ToProgramEncoding("Das Journal im Ordner »") + JournalFolder() +
                              sys::ToProgramEncoding("« lässt sich nicht schreiben (") +
                              cause.what() + sys::ToProgramEncoding("); die Datei »") + fileName +
                              sys::ToProgramEncoding("« wurde nicht überschrieben"));
}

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
    }
}

// Creates this program's journal under a name no other journal has, locked before any other
// start can see it.
void CreateJournal() {
    const std::string folder = JournalFolder();
    RefuseAFolderNotTheUsersOwn(folder);
    std::optional<sys::OwnFolder> own;
    const std::string stem = folder + "/" + JournalPrefix + std::to_string(::getpid()) + "-";
    for (int next = 0, remade = 0;;) {
        int number = 0;
        try {
            sys::MakeFolders(folder);
            number = next + CreateUnderFreeName(Journal, [&](int attempt) {
                         return stem + std::to_string(next + attempt) + UnclaimedSuffix;
                     });
        } catch (const sys::InOutError& error) {
            // Another program that ended just now removed the folder, empty, after it was made.
            const bool folderGone = error.Kind() == sys::InOutErrorKind::FileNotFound ||
                                    error.Kind() == sys::InOutErrorKind::InvalidName;
            if (!folderGone || ++remade > 100) {
                throw;
            }
            continue;
        }
        const std::string unclaimed = Journal.Name();
        // The folder may have been removed and made again since it was checked: the one that
        // holds the new file now, and so stays, is the one checked.
        own.reset();
        try {
            own.emplace(folder, false);
        } catch (...) {
            Journal.CloseAfterFailure();
            sys::RemoveFile(unclaimed);
            throw;
        }
        VolatileFolder = own->Volatile();
        Journal.LockForWriting();
        const std::string claimed = stem + std::to_string(number) + JournalSuffix;
        if (sys::RenameWithoutReplacing(unclaimed, claimed)) {
            Journal.Bind(claimed);
            Path = claimed;
            own->CheckEntry(sys::LastPathPart(claimed), &Journal);
            break;
        }
        Journal.CloseAfterFailure();
        sys::RemoveFile(unclaimed);
        next = number + 1;
    }
    sys::FlushFolder(folder);
}

void Append(const std::string& bytes) {
    Journal.Write(bytes.data(), bytes.size());
    Length += bytes.size();
}

// Marks the record with serial closed done; like every record, it has a serial of its own.
void AppendDone(std::uint64_t closed) {
    const std::string header = Header(DoneRecord, NextSequence++, {0, 0, closed, 0, 0}, 0, 0);
    std::string record = header;
    Put32(record, Crc32c(0, header.data(), header.size()));
    Append(record);
}

// The records of a journal up to the first that is torn or left over from a group already
// done (its serial is not above the one before), without those marked done.
std::vector<Record> ParseJournal(const std::string& bytes) {
    std::vector<Record> records;
    std::uint64_t lastSequence = 0;
    std::size_t at = 0;
    while (bytes.size() - at >= HeaderSize + TrailerSize && Get(bytes, at, 4) == Magic) {
        const std::uint32_t type = static_cast<std::uint32_t>(Get(bytes, at + 4, 4));
        const std::uint64_t nameLength = Get(bytes, at + 56, 4);
        const std::uint64_t contentLength = Get(bytes, at + 60, 8);
        const std::uint64_t rest = bytes.size() - at - HeaderSize - TrailerSize;
        if (nameLength > rest || contentLength > rest - nameLength) {
            break;
        }
        const std::size_t body = HeaderSize + nameLength + contentLength;
        const std::uint32_t stored = static_cast<std::uint32_t>(Get(bytes, at + body, 4));
        if (Crc32c(0, bytes.data() + at, body) != stored) {
            break;
        }
        const std::uint64_t sequence = Get(bytes, at + 8, 8);
        if (sequence <= lastSequence) {
            break;
        }
        lastSequence = sequence;
        if (type == OriginalRecord) {
            Record record;
            record.sequence = sequence;
            record.identity = {Get(bytes, at + 16, 8), Get(bytes, at + 24, 8),
                               Get(bytes, at + 32, 8),
                               static_cast<std::int64_t>(Get(bytes, at + 40, 8)),
                               static_cast<std::int64_t>(Get(bytes, at + 48, 8))};
            record.name = bytes.substr(at + HeaderSize, nameLength);
            record.original = bytes.substr(at + HeaderSize + nameLength, contentLength);
            records.push_back(std::move(record));
        } else if (type == DoneRecord) {
            const std::uint64_t closed = Get(bytes, at + 32, 8);
            std::erase_if(records, [&](const Record& r) { return r.sequence == closed; });
        }
        at += body + TrailerSize;
    }
    return records;
}

std::string BaseName(const std::string& name) {
    return sys::LastPathPart(name);
}

// Saves an original that has no file to go back to as a plain file in the folder.
std::string SaveBeside(const std::string& folder, const Record& record) {
    const std::string stem =
        folder + "/gerettet-" + std::to_string(record.sequence) + "-" + BaseName(record.name);
    sys::File saved;
    CreateUnderFreeName(saved, [&](int attempt) {
        return attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    });
    saved.Write(record.original.data(), record.original.size());
    saved.FlushData();
    saved.Close();
    return saved.Name();
}

enum class Outcome { Untouched, Restored, Saved };

// Puts one record's original back, or saves it beside the journal.
Outcome RollBack(const std::string& folder, const Record& record, std::string& savedAt) {
    sys::File file;
    file.Bind(record.name);
    bool same = false;
    try {
        file.OpenExisting();
        const sys::FileIdentity now = file.Identity();
        same = now.device == record.identity.device && now.inode == record.identity.inode;
    } catch (const sys::InOutError& error) {
        if (error.Kind() != sys::InOutErrorKind::FileNotFound &&
            error.Kind() != sys::InOutErrorKind::InvalidName) {
            throw;
        }
    }
    if (!same) {
        file.CloseAfterFailure();
        savedAt = SaveBeside(folder, record);
        return Outcome::Saved;
    }
    try {
        file.LockForWriting();
        const sys::FileIdentity now = file.Identity();
        if (now.size == record.identity.size &&
            now.modifiedNanoseconds == record.identity.modifiedNanoseconds) {
            file.Close();
            return Outcome::Untouched;
        }
        FileContent current;
        ReadOpenFile(file, current);
        if (current == record.original) {
            file.Close();
            return Outcome::Untouched;
        }
        FileContent().swap(current);
        OverwriteOpenFile(file, record.original, nullptr, false);
        file.FlushData();
    } catch (...) {
        file.CloseAfterFailure();
        throw;
    }
    file.Close();
    return Outcome::Restored;
}

void RecoverJournal(const sys::OwnFolder& own, const std::string& path, RecoveryReport& report) {
    const std::string& folder = own.Path();
    sys::File journal;
    journal.Bind(path);
    journal.OpenOwn();
    own.CheckEntry(sys::LastPathPart(path), &journal);
    if (!journal.TryLockForWriting()) {
        journal.Close();
        return;
    }
    FileContent bytes;
    ReadOpenFile(journal, bytes);
    bool allDone = true;
    for (const Record& record : ParseJournal(bytes)) {
        try {
            std::string savedAt;
            switch (RollBack(folder, record, savedAt)) {
            case Outcome::Restored:
                report.restored.push_back(record.name);
                break;
            case Outcome::Saved:
                report.saved.emplace_back(record.name, savedAt);
                break;
            case Outcome::Untouched:
                break;
            }
        } catch (const std::exception& error) {
            allDone = false;
            report.failed.emplace_back(record.name, error.what());
        }
    }
    if (allDone) {
        sys::RemoveFile(path);
        sys::FlushFolder(folder);
    }
    journal.Close();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string JournalFolder() {
    return sys::StateFolder();
}

const std::string& JournalPath() {
    return Path;
}

void JournalOriginal(const std::string& name, const sys::FileIdentity& identity,
                     const FileContent& original) {
    const std::uint64_t before = Length;
    try {
        if (!Journal.IsOpen()) {
            CreateJournal();
        }
        if (VolatileFolder && !sys::OnVolatileFileSystem(name)) {
            sys::RefuseVolatileStateFolder(JournalFolder());
        }
        const std::uint64_t sequence = NextSequence++;
        const std::string header =
            Header(OriginalRecord, sequence, identity, name.size(), original.size());
        std::uint32_t crc = Crc32c(0, header.data(), header.size());
        crc = Crc32c(crc, name.data(), name.size());
        crc = Crc32c(crc, original.data(), original.size());
        Append(header + name);
        Append(original);
        std::string trailer;
        Put32(trailer, crc);
        Append(trailer);
        // Each batch of originals goes to the disk while the next files are read, so that the
        // seal has less to wait for.
        UnsentLength += Length - before;
        if (UnsentLength >= WriteBackBatch) {
            Journal.StartWriteBack();
            UnsentLength = 0;
        }
        GroupRecords.emplace_back(sequence, name);
    } catch (const std::exception& error) {
        try {
            if (Journal.IsOpen()) {
                Length = before;
                Journal.Truncate(before);
                Journal.Seek(before);
            }
        } catch (...) {
        }
        RaiseJournalError(error, name);
    }
}

void SealJournalGroup(const std::string& firstName) {
    try {
        Journal.FlushData();
    } catch (const std::exception& error) {
        RaiseJournalError(error, firstName);
    }
}

void EndJournalGroup(bool flush, const std::string& keep) {
    if (!Journal.IsOpen()) {
        return;
    }
    bool kept = false;
    for (const auto& [sequence, name] : GroupRecords) {
        kept = kept || name == keep;
    }
    if (kept) {
        // The kept record stays where it is; the others are marked done after it.
        for (const auto& [sequence, name] : GroupRecords) {
            if (name != keep) {
                AppendDone(sequence);
            }
        }
        KeptLength = Length;
    } else if (Length > KeptLength) {
        // Spoiling the first record's mark ends the journal there; the next group writes over
        // the old records, whose lower serials end a reading where the new ones stop. That
        // costs one block where a cut would free and later allocate the whole journal again.
        Journal.Seek(KeptLength);
        const char spoiled[4] = {};
        Journal.Write(spoiled, sizeof spoiled);
        Journal.Seek(KeptLength);
        Length = KeptLength;
    }
    GroupRecords.clear();
    if (flush) {
        Journal.FlushData();
    }
}

void CloseJournal() noexcept {
    if (Journal.IsOpen() && (KeptLength > 0 || Length > 0)) {
        return;
    }
    if (Journal.IsOpen()) {
        try {
            sys::RemoveFile(Path);
        } catch (...) {
        }
        Journal.CloseAfterFailure();
        Path.clear();
    }
    // The folder is needed only while a journal is in it; a program that creates its journal
    // just now makes the folder again, or keeps it from going.
    try {
        sys::RemoveFolderIfEmpty(JournalFolder());
    } catch (...) {
    }
}

RecoveryReport RecoverLeftoverJournals() {
    RecoveryReport report;
    const std::string folder = JournalFolder();
    std::vector<std::string> names;
    std::unique_ptr<sys::OwnFolder> own;
    try {
        own = std::make_unique<sys::OwnFolder>(folder, false);
        names = own->Entries();
    } catch (const sys::InOutError& error) {
        if (error.Kind() != sys::InOutErrorKind::FileNotFound &&
            error.Kind() != sys::InOutErrorKind::InvalidName) {
            report.failed.emplace_back(folder, error.what()); // refused: nothing is touched
        }
        return report; // no folder, no journal
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (name.rfind(JournalPrefix, 0) != 0 || path == Path) {
            continue;
        }
        try {
            own->CheckEntry(name);
            if (EndsWith(name, JournalSuffix)) {
                RecoverJournal(*own, path, report);
            } else if (EndsWith(name, UnclaimedSuffix)) {
                // A start that ended before it claimed its journal wrote nothing into it.
                sys::File unclaimed;
                unclaimed.Bind(path);
                unclaimed.OpenOwn();
                if (unclaimed.TryLockForWriting()) {
                    sys::RemoveFile(path);
                }
                unclaimed.Close();
            }
        } catch (const std::exception& error) {
            report.failed.emplace_back(path, error.what());
        }
    }
    return report;
}

std::string RecoveryMessage(const RecoveryReport& report) {
    if (report.Empty()) {
        return "";
    }
    const auto say = [](const char* text) { return sys::ToProgramEncoding(text); };
    std::string text =
        say("Wandelwerk wurde beim letzten Mal beendet, während es Dateien überschrieb.");
    if (!report.restored.empty()) {
        text += "\n\nDiese Dateien haben wieder ihren alten Inhalt:";
        for (const std::string& name : report.restored) {
            text += "\n" + say("»") + name + say("«");
        }
    }
    if (!report.saved.empty()) {
        text += say("\n\nDiese Dateien wurden inzwischen entfernt oder durch andere ersetzt und "
                    "blieben unberührt; ihr alter Inhalt liegt jetzt hier:");
        for (const auto& [name, savedAt] : report.saved) {
            text += "\n" + say("»") + name + say("« → »") + savedAt + say("«");
        }
    }
    if (!report.failed.empty()) {
        text += say("\n\nDiese Dateien konnten nicht zurückgeschrieben werden; ihr alter Inhalt "
                    "bleibt im Journal im Ordner »") +
                JournalFolder() + say("«, und der nächste Start versucht es erneut:");
        for (const auto& [name, why] : report.failed) {
            text += "\n" + say("»") + name + say("«: ") + why;
        }
    }
    return text;
}
