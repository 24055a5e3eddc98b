#include "engine/Rewrite.h"

#include "engine/BlockReplace.h"
#include "engine/Checksum.h"
#include "engine/ChunkedOverwrite.h"
#include "engine/Journal.h"
#include "engine/JournalFormat.h"
#include "engine/Matching.h"
#include "engine/Prefetch.h"
#include "engine/Recovery.h"
#include "engine/StreamedChecksums.h"
#include "engine/StreamedReplacement.h"
#include "system/FileId.h"
#include "system/InOutError.h"
#include "system/Termination.h"
#include "system/Text.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

struct GroupRewrite::File {
    std::string name;
    std::unique_ptr<sys::File> file; // null for a second name of a file in the pass
    sys::FileIdentity identity;
    std::uint64_t serial = 0; // of its journal record
    std::uint32_t originalCrc = 0;
    std::string fragment; // what the record's new content was made with
    std::string replacement;
    std::uint64_t newLength = 0;
    std::uint32_t newCrc = 0;
    // Its write lease has been held since what it holds was last known to be what was matched:
    // nobody else has opened it since.
    bool leased = false;
    bool overwriting = false;
    bool putBack = false; // its original went back while the group ran
    // Replaced block by block from the original in the journal, never held whole.
    bool streams = false;
    std::uint64_t originalLength = 0;
    // A file held whole keeps what was read and matched when it was journaled until it is
    // rewritten, with the positions of the occurrences found then (unless there were too
    // many to keep); the group's limit bounds what its files hold together.
    FileContent original;
    std::vector<std::size_t> found;
    bool allFound = false;
};

namespace {

[[noreturn]] void RaiseChanged(const std::string& name) {
    throw sys::InOutError(sys::InOutErrorKind::Other, ESTALE,
                          "Die Datei »" + sys::Bytes(name) +
                              "« wurde von einem anderen Programm geändert, seit sie gelesen "
                              "wurde; sie wurde nicht überschrieben");
}

// Raised by the lease's watch between two chunks: another program waits in its open of the
// file for writing. written: bytes of the new content already in the file.
struct AnotherProgramWaits : ChangedByAnotherWriter {
    std::uint64_t written;
};
// The system broke the lease before any byte was written: the file is left as it is.
struct LeaseLostBeforeWriting : ChangedByAnotherWriter {};

sys::Message QuotedNames(const std::vector<std::string>& names) {
    sys::Message text = "";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "»" : ", »") + sys::Bytes(names[i]) + "«";
    }
    return text;
}

// failure, its message followed by text.
std::exception_ptr WithText(const std::exception_ptr& failure, const sys::Message& text) noexcept {
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const sys::InOutError& error) {
            return std::make_exception_ptr(sys::InOutError(error, sys::Bytes(error.what()) + text));
        } catch (const std::exception& error) {
            return std::make_exception_ptr(
                sys::InOutError(sys::InOutErrorKind::Other, EIO, sys::Bytes(error.what()) + text));
        }
    } catch (...) {
        return failure;
    }
}

// How many more bytes length takes than had.
std::uint64_t Beyond(std::uint64_t length, std::uint64_t had) {
    return length > had ? length - had : 0;
}

// What a file's records take in the journal: their headers with the name, and the original's
// data, its holes left out.
std::uint64_t RecordBytes(const std::string& name, const GroupRewrite::Footprint& footprint) {
    return journal_format::FileRecordsBytes + name.size() + footprint.data;
}

// The originals are read back from the journal in blocks of this size.
constexpr std::size_t JournalBlock = std::size_t{1} << 20;

// A streamed file's write-back is started once per this many bytes written.
constexpr std::uint64_t StreamedWriteBackBatch = std::uint64_t{8} << 20;

// Static storage, not built on first use: an end from inside the pump still finds it, since
// objects built on first use are destroyed before the toolkit's handler for that end runs.
char JournalBuffer[JournalBlock];

// Hands the original of the record serial, length bytes, to use block by block.
template <class Use>
void ReadJournaledOriginal(std::uint64_t serial, std::uint64_t length, Use use) {
    char* block = JournalBuffer;
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t n = ProgramJournal().ReadOriginal(
            serial, at, block,
            static_cast<std::size_t>(std::min<std::uint64_t>(JournalBlock, length - at)));
        if (n == 0) {
            throw JournalEndsEarly(JournalPath());
        }
        use(block, n);
        at += n;
    }
}

// The length and checksum of what the replacement makes of a journaled original.
std::pair<std::uint64_t, std::uint32_t> StreamedResult(std::uint64_t serial, std::uint64_t length,
                                                       const std::string& fragment,
                                                       const std::string& replacement) {
    BlockChecksums sums(fragment, replacement, LeadBytesInForce());
    ReadJournaledOriginal(serial, length,
                          [&](const char* block, std::size_t n) { sums.Feed(block, n); });
    const ReplacementChecksums result = sums.Finish();
    return {result.newLength, result.newCrc};
}

} // namespace

GroupRewrite::GroupRewrite() = default;

GroupRewrite::~GroupRewrite() {
    Close();
}

// The file behind the handle is still as it was read, and its name still leads to it.
void GroupRewrite::CheckUnchanged(File& entry) {
    const sys::FileIdentity now = entry.file->Identity();
    if (now.size != entry.identity.size ||
        now.modifiedNanoseconds != entry.identity.modifiedNanoseconds) {
        RaiseChanged(entry.name);
    }
    const sys::FileId named = sys::IdentifyFile(entry.name);
    if (named.device != entry.identity.device || named.inode != entry.identity.inode) {
        RaiseChanged(entry.name);
    }
}

void GroupRewrite::Expect(std::initializer_list<State> allowed, const char* member) const {
    for (const State state : allowed) {
        if (state == state_) {
            return;
        }
    }
    static constexpr const char* Names[] = {"Empty", "Gathering", "Sealed"};
    throw std::logic_error(std::string("GroupRewrite::") + member + " im Zustand " +
                           Names[static_cast<int>(state_)] + " aufgerufen");
}

void GroupRewrite::SetLimit(std::uint64_t bytes) {
    Expect({State::Empty}, "SetLimit");
    limit_ = bytes;
}

void GroupRewrite::SetStreamingFrom(std::uint64_t bytes) {
    Expect({State::Empty}, "SetStreamingFrom");
    streamingFrom_ = bytes;
}

void GroupRewrite::BeginPass() {
    Expect({State::Empty}, "BeginPass");
    passFiles_.clear();
}

bool GroupRewrite::Streams(std::uint64_t size) const {
    return size >= streamingFrom_;
}

void GroupRewrite::Keep(std::unique_ptr<File> entry) {
    files_.push_back(std::move(entry));
    state_ = State::Gathering;
}

// A file that could not be added: the pass forgets it, and its lock and lease go.
void GroupRewrite::LetGo(File& entry) noexcept {
    passFiles_.erase({entry.identity.device, entry.identity.inode});
    entry.file->CloseAfterFailure();
}

void GroupRewrite::Add(const std::string& name, const std::string& fragment,
                       const std::string& replacement) {
    Expect({State::Empty, State::Gathering}, "Add");
    auto entry = std::make_unique<File>();
    entry->name = name;
    // A second name of a file the pass holds is known without opening it: opening it again
    // would break the group's own lease on it.
    if (const sys::FileId named = sys::IdentifyFile(name);
        passFiles_.count({named.device, named.inode}) != 0) {
        Keep(std::move(entry));
        return;
    }
    entry->file = std::make_unique<sys::File>();
    entry->file->Bind(name);
    entry->leased = entry->file->OpenExistingGuarded();
    try {
        entry->identity = entry->file->Identity();
        if (!passFiles_.insert({entry->identity.device, entry->identity.inode}).second) {
            entry->file->Close();
            entry->file.reset();
            Keep(std::move(entry));
            return;
        }
        entry->file->LockForWriting();
        RefuseFileAJournalWouldPutBack(*entry->file, name);
        entry->fragment = fragment;
        entry->replacement = replacement;
        OriginalRecord record;
        record.name = name;
        record.fileSystem = entry->file->FileSystemId();
        record.fileNumber = entry->identity.inode;
        record.birth = entry->file->Birth();
        // Where the journal cannot leave an original's holes unwritten, its record takes the
        // original's whole length.
        const std::uint64_t data = entry->file->DataBytes();
        record.sparse = sys::SkippedBytesStayHoles() && data < entry->identity.size;
        const Footprint footprint{record.sparse ? data : entry->identity.size,
                                  entry->file->AllocatedBytes()};
        if (Streams(entry->identity.size)) {
            AddStreamed(*entry, record, footprint);
        } else {
            AddWhole(*entry, record, footprint);
        }
        CheckUnchangedSinceRead(*entry);
        contentBytes_ += entry->originalLength;
    } catch (...) {
        LetGo(*entry);
        throw;
    }
    Keep(std::move(entry));
}

void GroupRewrite::Add(std::unique_ptr<PrefetchedFile> ready, const std::string& fragment,
                       const std::string& replacement) {
    Expect({State::Empty, State::Gathering}, "Add");
    auto entry = std::make_unique<File>();
    entry->name = ready->name;
    entry->file = std::move(ready->file);
    entry->leased = ready->leased;
    entry->identity = ready->identity;
    if (Streams(entry->identity.size) ||
        !passFiles_.insert({entry->identity.device, entry->identity.inode}).second) {
        entry->file->CloseAfterFailure();
        Add(entry->name, fragment, replacement);
        return;
    }
    try {
        if (ready->refusal != nullptr) {
            std::rethrow_exception(ready->refusal);
        }
        entry->fragment = fragment;
        entry->replacement = replacement;
        OriginalRecord record;
        record.name = entry->name;
        record.fileSystem = ready->fileSystem;
        record.fileNumber = entry->identity.inode;
        record.birth = ready->birth;
        record.sparse = sys::SkippedBytesStayHoles() && ready->dataBytes < entry->identity.size;
        const Footprint footprint{record.sparse ? ready->dataBytes : entry->identity.size,
                                  ready->allocatedBytes};
        entry->original = std::move(ready->content);
        ReplacementChecksums sums = ready->sums;
        if (fragment == ready->fragment && replacement == ready->replacement) {
            entry->found = std::move(ready->found);
        } else {
            sums =
                ChecksumOriginalAndReplaced(entry->original, fragment, replacement, &entry->found,
                                            MostFoundKept(entry->original.size()));
        }
        JournalWhole(*entry, record, footprint, sums);
        CheckUnchangedSinceRead(*entry);
        contentBytes_ += entry->originalLength;
    } catch (...) {
        LetGo(*entry);
        throw;
    }
    Keep(std::move(entry));
}

// After its record is appended: the file is still as it stood before it was read, so the
// record holds what it holds.
void GroupRewrite::CheckUnchangedSinceRead(File& entry) {
    if (entry.file->Identity() != entry.identity) {
        ProgramJournal().CancelOriginal();
        RaiseChanged(entry.name);
    }
}

// How many occurrences a file held whole keeps the positions of: a share of its length, so
// that they never take more than an eighth of what the file itself takes.
std::size_t MostFoundKept(std::size_t length) {
    return length / (8 * sizeof(std::size_t));
}

// The read whose content is matched, journaled and written back with its occurrences
// replaced: the file is not read again before it is overwritten.
void GroupRewrite::ReadMatched(File& entry) {
    ReadOpenFile(*entry.file, entry.original);
}

void GroupRewrite::AddWhole(File& entry, OriginalRecord& record, const Footprint& footprint) {
    ReadMatched(entry);
    const FileContent& content = entry.original;
    const ReplacementChecksums sums = ChecksumOriginalAndReplaced(
        content, entry.fragment, entry.replacement, &entry.found, MostFoundKept(content.size()));
    JournalWhole(entry, record, footprint, sums);
}

void GroupRewrite::JournalWhole(File& entry, OriginalRecord& record, const Footprint& footprint,
                                const ReplacementChecksums& sums) {
    const FileContent& content = entry.original;
    entry.allFound = sums.allFound;
    ProgramJournal().CheckRoom(*entry.file, entry.name, RecordBytes(entry.name, footprint),
                               Beyond(sums.newLength, footprint.allocated));
    entry.originalLength = content.size();
    entry.originalCrc = record.originalCrc = sums.originalCrc;
    entry.newLength = record.newLength = sums.newLength;
    entry.newCrc = record.newCrc = sums.newCrc;
    entry.serial = ProgramJournal().AddOriginal(record, content);
}

// One read of the file in ReadBlockSize reads journals the original and finds its checksum and
// the length and checksum of the new content, the checksums on a thread beside the reads (R7);
// nothing of it is held beyond a few blocks, and no new content is made.
// The room is checked for the original's length first, as the new length is known only at the
// end; a longer one is checked again before the record is finished.
void GroupRewrite::AddStreamed(File& entry, OriginalRecord& record, const Footprint& footprint) {
    UndoJournal& journal = ProgramJournal();
    journal.CheckRoom(*entry.file, entry.name, RecordBytes(entry.name, footprint),
                      Beyond(entry.identity.size, footprint.allocated));
    entry.serial = journal.BeginOriginal(record, entry.identity.size);
    try {
        StreamedChecksums checksums(entry.fragment, entry.replacement, LeadBytesInForce());
        std::uint64_t read = 0;
        for (;;) {
            char* const block = checksums.NextPiece();
            const std::size_t n = entry.file->Read(block, ReadBlockSize);
            if (n == 0) {
                break;
            }
            journal.AppendOriginal(block, n);
            checksums.Filled(n);
            read += n;
        }
        const ReplacementChecksums sums = checksums.Finish();
        entry.originalCrc = sums.originalCrc;
        entry.newLength = sums.newLength;
        entry.newCrc = sums.newCrc;
        if (read != entry.identity.size) {
            RaiseChanged(entry.name);
        }
        journal.CheckRoom(*entry.file, entry.name, 0, Beyond(entry.newLength, read));
        journal.FinishOriginal(entry.originalCrc, entry.newLength, entry.newCrc);
    } catch (...) {
        journal.CancelOriginal();
        throw;
    }
    entry.originalLength = entry.identity.size;
    entry.streams = true;
}

const std::string& GroupRewrite::Name(int index) const {
    return files_[Index(index)]->name;
}

void GroupRewrite::Seal() {
    Expect({State::Empty, State::Gathering}, "Seal");
    if (files_.empty()) {
        return;
    }
    ProgramJournal().Seal(files_.front()->name);
    state_ = State::Sealed;
}

bool GroupRewrite::Prepare(int index) {
    Expect({State::Sealed}, "Prepare");
    File& entry = *files_[Index(index)];
    if (entry.file == nullptr) {
        return false;
    }
    CheckUnchanged(entry);
    return true;
}

// Typed since the file was journaled: the record learns the new content first.
void GroupRewrite::NoteNewContent(File& entry, std::uint64_t length, std::uint32_t crc) {
    if (length != entry.newLength || crc != entry.newCrc) {
        ProgramJournal().ChangeNewContent(entry.serial, length, crc, entry.name);
        entry.newLength = length;
        entry.newCrc = crc;
    }
}

void GroupRewrite::Rewrite(int index, const std::string& fragment, const std::string& replacement) {
    Expect({State::Sealed}, "Rewrite");
    File& entry = *files_[Index(index)];
    const bool sameTexts = fragment == entry.fragment && replacement == entry.replacement;
    entry.fragment = fragment;
    entry.replacement = replacement;
    if (entry.streams) {
        if (!sameTexts) {
            const auto [length, crc] =
                StreamedResult(entry.serial, entry.originalLength, fragment, replacement);
            NoteNewContent(entry, length, crc);
        }
        RewriteStreamed(entry);
    } else {
        const FileContent original = std::move(entry.original);
        std::vector<std::size_t> found = std::move(entry.found);
        bool allFound = entry.allFound;
        if (!sameTexts) {
            const ReplacementChecksums sums = ChecksumOriginalAndReplaced(
                original, fragment, replacement, &found, MostFoundKept(original.size()));
            allFound = sums.allFound;
            NoteNewContent(entry, sums.newLength, sums.newCrc);
        }
        if (allFound) {
            ReplacedOriginal replaced(original, found, fragment.size(), replacement);
            RewriteWhole(entry, original, replaced);
        } else {
            const FileContent replacedWhole = ReplaceAllFragments(original, fragment, replacement);
            WholeContent replaced(replacedWhole);
            RewriteWhole(entry, original, replaced);
        }
    }
    // Each batch written goes to the disk while the next files are written, so the group's
    // flush waits less.
    unsentBytes_ += entry.newLength;
    if (unsentBytes_ >= WriteBackBatch) {
        StartWriteBacks();
    }
}

void GroupRewrite::RewriteWhole(File& entry, const FileContent& original,
                                OverwriteSource& replaced) {
    CheckUnchanged(entry);
    GuardBeforeFirstChunk(entry);
    entry.overwriting = true;
    OverwriteWatched(
        entry,
        [&] {
            // Puts the original back itself when a write fails; RestoreFailedError when it
            // cannot.
            OverwriteOpenFile(
                *entry.file, replaced, entry.newLength, &original, true, true,
                [&] { NoteRestoring(entry); },
                [&](std::uint64_t written) { WatchLease(entry, written); });
        },
        [&] { OverwriteOpenFile(*entry.file, original, nullptr, false); },
        [&] {
            try {
                throw;
            } catch (const RestoreFailedError& error) {
                RaiseDamaged(entry, error);
            }
        });
}

// Runs overwrite, which writes the file's new content, then checks it: whatever went wrong
// before the file is exactly new ends in putBack or in its record kept for the next start.
// onFailure runs inside the handler of any other failure, which it raises or replaces.
void GroupRewrite::OverwriteWatched(File& entry, const std::function<void()>& overwrite,
                                    const std::function<void()>& putBack,
                                    const std::function<void()>& onFailure) {
    try {
        overwrite();
        VerifyWritten(entry);
    } catch (const AnotherProgramWaits& waits) {
        GiveWay(entry, waits.written > 0, putBack);
    } catch (const LeaseLostBeforeWriting&) {
        ReleaseLease(entry);
        RaiseChanged(entry.name);
    } catch (const ChangedByAnotherWriter&) {
        KeepOtherWritersContent(entry, putBack);
    } catch (...) {
        onFailure();
        throw;
    }
    CheckNameLeadsHere(entry, putBack);
    ReleaseLease(entry);
}

void GroupRewrite::NoteRestoring(File& entry, const std::string& copy) noexcept {
    entry.putBack = true;
    ProgramJournal().NoteRestoring(entry.serial, copy);
}

void GroupRewrite::RestoreFromJournal(File& entry) {
    entry.file->Rewind();
    ReadJournaledOriginal(entry.serial, entry.originalLength,
                          [&](const char* block, std::size_t n) { entry.file->Write(block, n); });
    entry.file->Truncate(entry.originalLength);
}

void GroupRewrite::RewriteStreamed(File& entry) {
    CheckUnchanged(entry);
    GuardBeforeFirstChunk(entry);
    const std::uint64_t written = std::max(entry.originalLength, entry.newLength);
    // Room for the longer of the two first, so that a full disk fails before any byte is
    // overwritten, and a restore finds its room.
    entry.file->Reserve(written);
    entry.overwriting = true;
    OverwriteWatched(
        entry,
        [&] {
            // Its thread reads the journal, and ends with this call (R7).
            StreamedReplacement replaced(entry.serial, entry.originalLength, entry.fragment,
                                         entry.replacement);
            ChunkedOverwrite overwrite(*entry.file, replaced, entry.newLength,
                                       entry.originalLength);
            std::uint64_t sentAt = 0;
            overwrite.Watch([&](std::uint64_t written) {
                WatchLease(entry, written);
                // What is written goes to the disk while the rest is written, so that the
                // group's flush finds little left to wait for.
                if (written - sentAt >= StreamedWriteBackBatch) {
                    entry.file->StartWriteBack();
                    sentAt = written;
                }
            });
            entry.file->Rewind();
            overwrite.Run(true);
            CheckLengthWhileOverwriting(*entry.file, entry.originalLength, entry.newLength);
            entry.file->Truncate(entry.newLength);
        },
        [&] { RestoreFromJournal(entry); },
        [&] {
            const std::exception_ptr failure = std::current_exception();
            NoteRestoring(entry);
            try {
                RestoreFromJournal(entry);
            } catch (const std::exception& restoreFailure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const sys::InOutError& error) {
                    RaiseDamaged(entry,
                                 RestoreFailedError(error, entry.name, restoreFailure.what()));
                } catch (const std::exception& error) {
                    RaiseDamaged(entry,
                                 RestoreFailedError(
                                     sys::InOutError(sys::InOutErrorKind::Other, EIO, error.what()),
                                     entry.name, restoreFailure.what()));
                }
            }
        });
}

// What the other program left is kept beside the journal, then the original goes back
// (R3), and the command ends naming the file.
void GroupRewrite::KeepOtherWritersContent(File& entry, const std::function<void()>& restore) {
    const std::string copy = SaveCopyBesideJournal(
        "fremd", ProgramJournal().Id(), entry.serial, entry.name, [&](sys::File& to) {
            entry.file->Rewind();
            for (std::size_t n; (n = entry.file->Read(TransferBuffer, ReadBlockSize)) > 0;) {
                to.Write(TransferBuffer, n);
            }
        });
    if (const std::string failure = PutBack(entry, restore, copy); !failure.empty()) {
        throw sys::InOutError(
            sys::InOutErrorKind::Other, ESTALE,
            "Die Datei »" + sys::Bytes(entry.name) +
                "« wurde während des Überschreibens von einem anderen Programm geändert, und ihr "
                "alter Inhalt ließ sich nicht zurückschreiben (" +
                sys::Bytes(failure) + "); was sie zuletzt enthielt, liegt in »" + sys::Bytes(copy) +
                "«, ihr alter Inhalt im Journal »" + sys::Bytes(JournalPath()) +
                "« und wird beim nächsten Start zurückgeschrieben");
    }
    throw sys::InOutError(
        sys::InOutErrorKind::Other, ESTALE,
        "Die Datei »" + sys::Bytes(entry.name) +
            "« wurde während des Überschreibens von einem anderen Programm geändert; sie hat "
            "wieder ihren alten Inhalt, und was sie zuletzt enthielt, liegt in »" +
            sys::Bytes(copy) + "«");
}

namespace {

struct ContentSum {
    std::uint64_t length;
    std::uint32_t crc;
    bool operator==(const ContentSum&) const = default;
};

// What the file holds now, read through its handle from the start.
ContentSum ReadBackSum(sys::File& file) {
    file.Rewind();
    ContentSum sum{0, 0};
    for (std::size_t n; (n = file.Read(TransferBuffer, ReadBlockSize)) > 0;) {
        sum.crc = Crc32c(sum.crc, TransferBuffer, n);
        sum.length += n;
    }
    return sum;
}

} // namespace

// Right before the first chunk. A file whose lease has been held since it was read is as it
// was read (a reader let in meanwhile cannot have changed it). Any other takes a lease now where
// one can be had, so that the rest of its rewrite is guarded, and is then read back: it must hold
// what was matched.
void GroupRewrite::GuardBeforeFirstChunk(File& entry) {
    YieldWaitingLeases();
    if (entry.leased) {
        switch (entry.file->Lease()) {
        case sys::WriteLease::Held:
        case sys::WriteLease::ReaderWants:
            return;
        case sys::WriteLease::WriterWaits:
            ReleaseLease(entry);
            break;
        case sys::WriteLease::None:
        case sys::WriteLease::Broken:
            // Broken while this program did not answer: another one may have written it.
            ReleaseLease(entry);
            RaiseChanged(entry.name);
        }
    }
    entry.leased = entry.file->TakeWriteLease();
    CheckContentAsMatched(entry);
}

void GroupRewrite::CheckContentAsMatched(File& entry) {
    if (ReadBackSum(*entry.file) != ContentSum{entry.originalLength, entry.originalCrc}) {
        ReleaseLease(entry);
        RaiseChanged(entry.name);
    }
}

// Before every chunk and once after the last. Nothing to look at unless a lease of this
// process was broken or wanted since the last look.
void GroupRewrite::WatchLease(File& entry, std::uint64_t written) {
    if (sys::File::LeaseEvents() == leaseEventsSeen_) {
        return;
    }
    YieldWaitingLeases(&entry);
    if (!entry.leased) {
        return;
    }
    switch (entry.file->Lease()) {
    case sys::WriteLease::Held:
    case sys::WriteLease::ReaderWants:
        // A reader cannot change the file: it waits until the file is whole, new.
        return;
    case sys::WriteLease::WriterWaits:
        throw AnotherProgramWaits{{}, written};
    case sys::WriteLease::None:
    case sys::WriteLease::Broken:
        if (written == 0) {
            throw LeaseLostBeforeWriting{};
        }
        throw ChangedByAnotherWriter{};
    }
}

// A file that waits for its turn is whole: another program that wants it is let in at once,
// and the file is read back before it is overwritten.
void GroupRewrite::YieldWaitingLeases(const File* current) {
    leaseEventsSeen_ = sys::File::LeaseEvents();
    for (auto& other : files_) {
        if (other.get() == current || !other->leased) {
            continue;
        }
        if (const sys::WriteLease lease = other->file->Lease();
            lease == sys::WriteLease::ReaderWants || lease == sys::WriteLease::WriterWaits) {
            ReleaseLease(*other);
        }
    }
}

// Another program waits in its open of the file: it gets the file only once it is whole
// again, with its original back, and the command ends.
void GroupRewrite::GiveWay(File& entry, bool written, const std::function<void()>& restore) {
    if (const std::string failure = written ? PutBack(entry, restore) : ""; !failure.empty()) {
        throw sys::InOutError(
            sys::InOutErrorKind::Other, EBUSY,
            "Ein anderes Programm wollte die Datei »" + sys::Bytes(entry.name) +
                "« öffnen, während sie überschrieben wurde, und ihr alter Inhalt ließ sich "
                "nicht zurückschreiben (" +
                sys::Bytes(failure) + "); er liegt im Journal »" + sys::Bytes(JournalPath()) +
                "« und wird beim nächsten Start zurückgeschrieben");
    }
    ReleaseLease(entry);
    throw sys::InOutError(sys::InOutErrorKind::Other, EBUSY,
                          "Ein anderes Programm wollte die Datei »" + sys::Bytes(entry.name) +
                              "« öffnen, während sie überschrieben wurde; sie hat wieder ihren "
                              "alten Inhalt und wurde nicht überarbeitet");
}

// After the last chunk. A program that saves by writing a new file and renaming it over the
// name leaves the file rewritten here without that name: it is not counted as rewritten, and
// gets its original back, as another name (a backup) may lead to it.
void GroupRewrite::CheckNameLeadsHere(File& entry, const std::function<void()>& restore) {
    bool leads = false;
    try {
        const sys::FileId named = sys::IdentifyFile(entry.name);
        leads = named.device == entry.identity.device && named.inode == entry.identity.inode;
    } catch (const sys::InOutError&) {
        // the name leads nowhere now
    }
    if (leads) {
        return;
    }
    // Should the original not go back, the next start finds the name leading elsewhere.
    PutBack(entry, restore);
    throw sys::InOutError(sys::InOutErrorKind::Other, ESTALE,
                          "Die Datei »" + sys::Bytes(entry.name) +
                              "« wurde während des Überschreibens von einem anderen Programm "
                              "durch eine neue ersetzt; sie wurde nicht überarbeitet");
}

// Puts the original back through restore (R3), its record telling that it is under way, and
// lets go of the lease. Returns "" once it is back, else why it is not: its record then stays
// for the next start.
std::string GroupRewrite::PutBack(File& entry, const std::function<void()>& restore,
                                  const std::string& copy) {
    NoteRestoring(entry, copy);
    std::string failure;
    try {
        restore();
    } catch (const std::exception& error) {
        damagedSerial_ = entry.serial;
        failure = *error.what() != '\0' ? error.what() : "?";
    }
    ReleaseLease(entry);
    return failure;
}

void GroupRewrite::ReleaseLease(File& entry) noexcept {
    if (entry.leased) {
        entry.file->ReleaseWriteLease();
        entry.leased = false;
    }
}

// The file holds neither content: its record stays for the next start.
void GroupRewrite::RaiseDamaged(File& entry, const RestoreFailedError& error) {
    damagedSerial_ = entry.serial;
    throw sys::InOutError(
        error, sys::Bytes(error.what()) + "; ihr alter Inhalt liegt im Journal »" +
                   sys::Bytes(JournalPath()) + "« und wird beim nächsten Start zurückgeschrieben");
}

// Reads the file back through its handle: exactly the new content, or ChangedByAnotherWriter.
void GroupRewrite::VerifyWritten(File& entry) {
    if (ReadBackSum(*entry.file) != ContentSum{entry.newLength, entry.newCrc}) {
        throw ChangedByAnotherWriter{};
    }
}

// Starts the write-back of the files overwritten since it was last started; the files are
// overwritten in their order in the group.
void GroupRewrite::StartWriteBacks() {
    for (; unsentFrom_ < files_.size(); ++unsentFrom_) {
        File& entry = *files_[unsentFrom_];
        if (entry.overwriting) {
            entry.file->StartWriteBack();
        } else if (entry.file != nullptr) {
            break;
        }
    }
    unsentBytes_ = 0;
}

// Each file is flushed on its own: a flush of the whole file system would also wait for every
// other program's unwritten data on it, which beside a busy writer is most of the wait.
// Starting every file's write-back first lets each flush find its file's data under way.
void GroupRewrite::FlushOverwrittenFiles() {
    StartWriteBacks();
    std::vector<sys::File*> overwritten;
    for (auto& entry : files_) {
        if (entry->overwriting) {
            overwritten.push_back(entry->file.get());
        }
    }
    sys::File::FlushDataOfAll(overwritten);
}

void GroupRewrite::Close() noexcept {
    for (auto& entry : files_) {
        if (entry->file != nullptr) {
            entry->file->CloseAfterFailure();
        }
    }
    files_.clear();
    contentBytes_ = 0;
    unsentBytes_ = 0;
    unsentFrom_ = 0;
    damagedSerial_ = 0;
    state_ = State::Empty;
}

void GroupRewrite::End() {
    Expect({State::Empty, State::Sealed}, "End");
    if (const std::exception_ptr failure = Abandon(); failure != nullptr) {
        std::rethrow_exception(failure);
    }
}

std::exception_ptr GroupRewrite::Abandon(std::exception_ptr failure) noexcept {
    std::vector<std::uint64_t> keep;
    if (damagedSerial_ != 0) {
        keep.push_back(damagedSerial_);
    }
    sys::Message told = "";
    try {
        FlushOverwrittenFiles();
    } catch (...) {
        if (failure == nullptr) {
            failure = std::current_exception();
        }
        told = PutBackOverwrittenFiles(keep);
    }
    std::vector<std::uint64_t> untilTold;
    for (const auto& entry : files_) {
        if (entry->putBack && std::find(keep.begin(), keep.end(), entry->serial) == keep.end()) {
            untilTold.push_back(entry->serial);
        }
    }
    try {
        ProgramJournal().EndGroup(true, keep, untilTold);
    } catch (...) {
        // Every file is durable as it is; the records left, if any, name what they hold.
        if (failure == nullptr) {
            failure = std::current_exception();
        }
    }
    Close();
    return told.Text().empty() ? failure : WithText(failure, told);
}

// After a failed flush. Returns what to tell: which files hold their original again, and which
// keep their record (in keep) for the next start.
sys::Message GroupRewrite::PutBackOverwrittenFiles(std::vector<std::uint64_t>& keep) noexcept {
    std::vector<std::string> back;
    std::vector<std::string> waiting;
    for (auto& entry : files_) {
        if (!entry->overwriting) {
            continue;
        }
        try {
            try {
                // An error still pending concerns bytes written again below: taken now, it
                // cannot be mistaken for one of theirs.
                entry->file->FlushData();
            } catch (...) {
            }
            NoteRestoring(*entry);
            RestoreFromJournal(*entry);
            entry->file->FlushData();
            entry->overwriting = false;
            back.push_back(entry->name);
        } catch (...) {
            keep.push_back(entry->serial);
            waiting.push_back(entry->name);
        }
    }
    sys::Message text = "";
    if (!back.empty()) {
        text += (back.size() == 1 ? "; die Datei " : "; die Dateien ") + QuotedNames(back) +
                (back.size() == 1 ? " hat wieder ihren alten Inhalt"
                                  : " haben wieder ihren alten Inhalt");
    }
    if (!waiting.empty()) {
        text += "; der alte Inhalt von " + QuotedNames(waiting) + " liegt im Journal »" +
                sys::Bytes(JournalPath()) + "« und wird beim nächsten Start zurückgeschrieben";
    }
    return text;
}

void GroupRewrite::FinishNow() noexcept {
    if (files_.empty()) {
        CloseJournal();
        return;
    }
    const bool completed = CompleteInterruptedOverwrite();
    StopStreamedReplacement(); // R7: nothing reads the journal while the group ends
    if (!completed) {
        Close(); // the journal keeps the group for the next start
        return;
    }
    Abandon();
    CloseJournal();
}

namespace {
// Built before main, so that it outlives the toolkit's handler for an abrupt end, which runs
// at exit before the destructors of objects built earlier.
GroupRewrite TheGroup;
} // namespace

GroupRewrite& ProgramRewriteGroup() {
    return TheGroup;
}

bool RewriteInProgress() {
    return ProgramRewriteGroup().InProgress();
}

void EndRewriteIfTerminationRequested() {
    if (const int signalNumber = sys::PendingTerminationSignal(); signalNumber != 0) {
        FinishRewriteNow();
        sys::EndWithSignal(signalNumber);
    }
}

void RetireToldRollBacks() noexcept {
    ProgramJournal().RetireTold();
}

void FinishRewriteNow() noexcept {
    StopPrefetching();
    ProgramRewriteGroup().FinishNow();
}
