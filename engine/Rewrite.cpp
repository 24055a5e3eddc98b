#include "engine/Rewrite.h"

#include "engine/Checksum.h"
#include "engine/Journal.h"
#include "engine/Matching.h"
#include "system/FileId.h"
#include "system/InOutError.h"
#include "system/Termination.h"

#include <algorithm>
#include <cerrno>
#include <map>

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
    bool overwriting = false;
    // The first file of a group keeps what it read while it is alone in the group, so a
    // group of one file needs no second read; Prepare fills it for the others.
    bool hasContent = false;
    FileContent original;
    bool hasReplaced = false;
    FileContent replaced;
};

namespace {

// What another program did to a file while it was overwritten.
struct ChangedDuringOverwrite {};

[[noreturn]] void RaiseChanged(const std::string& name) {
    throw sys::InOutError(ESTALE, "Die Datei »" + name +
                                      "« wurde von einem anderen Programm geändert, seit sie "
                                      "gelesen wurde; sie wurde nicht überschrieben");
}

std::uint32_t Crc(const FileContent& content) {
    return Crc32c(0, content.data(), content.size());
}

} // namespace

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

void GroupRewrite::Add(const std::string& name, const std::string& fragment,
                       const std::string& replacement) {
    auto entry = std::make_unique<File>();
    entry->name = name;
    entry->file = std::make_unique<sys::File>();
    entry->file->Bind(name);
    entry->file->OpenExisting();
    try {
        entry->identity = entry->file->Identity();
        if (!passFiles_.insert({entry->identity.device, entry->identity.inode}).second) {
            entry->file->Close();
            entry->file.reset();
            files_.push_back(std::move(entry));
            state_ = State::Gathering;
            return;
        }
        entry->file->LockForWriting();
        // A group of one file needs no second read; a larger one would hold too much.
        for (auto& earlier : files_) {
            FileContent().swap(earlier->original);
            FileContent().swap(earlier->replaced);
            earlier->hasContent = earlier->hasReplaced = false;
        }
        FileContent content;
        ReadOpenFile(*entry->file, content);
        if (entry->file->Identity() != entry->identity) {
            RaiseChanged(name);
        }
        FileContent replaced = ReplaceAllFragments(content, fragment, replacement);
        entry->fragment = fragment;
        entry->replacement = replacement;
        entry->originalCrc = Crc(content);
        entry->newLength = replaced.size();
        entry->newCrc = Crc(replaced);
        OriginalRecord record;
        record.name = name;
        record.fileSystem = entry->file->FileSystemId();
        record.fileNumber = entry->identity.inode;
        record.originalCrc = entry->originalCrc;
        record.newLength = entry->newLength;
        record.newCrc = entry->newCrc;
        entry->serial = ProgramJournal().AddOriginal(record, content);
        contentBytes_ += content.size();
        if (files_.empty()) {
            entry->original = std::move(content);
            entry->replaced = std::move(replaced);
            entry->hasContent = entry->hasReplaced = true;
        }
    } catch (...) {
        passFiles_.erase({entry->identity.device, entry->identity.inode});
        entry->file->CloseAfterFailure();
        throw;
    }
    files_.push_back(std::move(entry));
    state_ = State::Gathering;
}

const std::string& GroupRewrite::Name(int index) const {
    return files_[Index(index)]->name;
}

void GroupRewrite::Seal() {
    if (files_.empty()) {
        return;
    }
    ProgramJournal().Seal(files_.front()->name);
    state_ = State::Sealed;
}

bool GroupRewrite::Prepare(int index) {
    File& entry = *files_[Index(index)];
    if (entry.file == nullptr) {
        return false;
    }
    CheckUnchanged(entry);
    if (!entry.hasContent) {
        entry.file->Rewind();
        ReadOpenFile(*entry.file, entry.original);
        if (Crc(entry.original) != entry.originalCrc) {
            RaiseChanged(entry.name);
        }
        entry.hasContent = true;
    }
    return true;
}

void GroupRewrite::Rewrite(int index, const std::string& fragment, const std::string& replacement) {
    File& entry = *files_[Index(index)];
    const FileContent original = std::move(entry.original);
    FileContent replaced = std::move(entry.replaced);
    const bool replacedReady =
        entry.hasReplaced && fragment == entry.fragment && replacement == entry.replacement;
    entry.hasContent = entry.hasReplaced = false;
    if (!replacedReady) {
        replaced = ReplaceAllFragments(original, fragment, replacement);
    }
    if (fragment != entry.fragment || replacement != entry.replacement) {
        // Typed since the file was journaled: the record learns the new content first.
        const std::uint32_t crc = Crc(replaced);
        if (replaced.size() != entry.newLength || crc != entry.newCrc) {
            ProgramJournal().ChangeNewContent(entry.serial, replaced.size(), crc, entry.name);
            entry.newLength = replaced.size();
            entry.newCrc = crc;
        }
        entry.fragment = fragment;
        entry.replacement = replacement;
    }
    CheckUnchanged(entry);
    entry.overwriting = true;
    try {
        // Room for the original too, which is longer when the file grows back on a restore.
        const std::uint64_t written = std::max(original.size(), replaced.size());
        OverwriteOpenFile(*entry.file, replaced, &original, true, [&] {
            if (entry.file->Size() != written) {
                throw ChangedDuringOverwrite{}; // something was appended between two chunks
            }
        });
        VerifyWritten(entry);
        // Each batch written goes to the disk while the next files are written, so the group's
        // flush waits less.
        unsentBytes_ += replaced.size();
        if (unsentBytes_ >= WriteBackBatch) {
            StartWriteBacks();
        }
    } catch (const ChangedDuringOverwrite&) {
        // What the other program left is kept, and the original goes back (invariant 3).
        const std::string copy = SaveCopyBesideJournal(
            "fremd", ProgramJournal().Id(), entry.serial, entry.name, [&](sys::File& to) {
                entry.file->Rewind();
                for (std::size_t n; (n = entry.file->Read(TransferBuffer, ReadBlockSize)) > 0;) {
                    to.Write(TransferBuffer, n);
                }
            });
        try {
            OverwriteOpenFile(*entry.file, original, nullptr, false);
        } catch (const std::exception& error) {
            damagedSerial_ = entry.serial;
            throw sys::InOutError(
                ESTALE, "Die Datei »" + entry.name +
                            "« wurde während des Überschreibens von einem anderen Programm "
                            "geändert, und ihr alter Inhalt ließ sich nicht zurückschreiben (" +
                            error.what() + "); was sie zuletzt enthielt, liegt in »" + copy +
                            "«, ihr alter Inhalt im Journal »" + JournalPath() +
                            "« und wird beim nächsten Start zurückgeschrieben");
        }
        throw sys::InOutError(ESTALE, "Die Datei »" + entry.name +
                                          "« wurde während des Überschreibens von einem anderen "
                                          "Programm geändert; sie hat wieder ihren alten Inhalt, "
                                          "und was sie zuletzt enthielt, liegt in »" +
                                          copy + "«");
    } catch (const RestoreFailedError& error) {
        damagedSerial_ = entry.serial;
        throw sys::InOutError(
            error.Code(), std::string(error.what()) + "; ihr alter Inhalt liegt im Journal »" +
                              JournalPath() + "« und wird beim nächsten Start zurückgeschrieben");
    }
}

// Reads the file back through its handle: exactly the new content, or ChangedDuringOverwrite.
void GroupRewrite::VerifyWritten(File& entry) {
    entry.file->Rewind();
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    for (std::size_t n; (n = entry.file->Read(TransferBuffer, ReadBlockSize)) > 0;) {
        crc = Crc32c(crc, TransferBuffer, n);
        length += n;
    }
    if (length != entry.newLength || crc != entry.newCrc) {
        throw ChangedDuringOverwrite{};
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

// One flush per file system; a file system with one file gets the flush of that file alone.
// Starting every file's write-back first lets the file system's flush find it under way,
// which is quicker than its own walk over the dirty files.
void GroupRewrite::FlushOverwrittenFiles() {
    std::map<std::uint64_t, std::vector<sys::File*>> byDevice;
    for (auto& entry : files_) {
        if (entry->overwriting) {
            byDevice[entry->identity.device].push_back(entry->file.get());
        }
    }
    for (auto& [device, files] : byDevice) {
        if (files.size() == 1) {
            files.front()->FlushData();
        } else {
            StartWriteBacks();
            files.front()->FlushFileSystem();
        }
    }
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
    try {
        FlushOverwrittenFiles();
        ProgramJournal().EndGroup(true);
    } catch (...) {
        Abandon();
        throw;
    }
    Close();
}

void GroupRewrite::Abandon() noexcept {
    try {
        FlushOverwrittenFiles();
        ProgramJournal().EndGroup(true, damagedSerial_);
    } catch (...) {
        // The records stay: the next start rolls the group back.
    }
    Close();
}

void GroupRewrite::FinishNow() noexcept {
    if (files_.empty()) {
        CloseJournal();
        return;
    }
    if (!CompleteInterruptedOverwrite()) {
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

void SetRewriteGroupLimit(std::uint64_t bytes) {
    ProgramRewriteGroup().SetLimit(bytes);
}

void BeginRewritePass() {
    ProgramRewriteGroup().BeginPass();
}

void AddToRewriteGroup(const std::string& name, const std::string& fragment,
                       const std::string& replacement) {
    ProgramRewriteGroup().Add(name, fragment, replacement);
}

bool RewriteGroupFull() {
    return ProgramRewriteGroup().Full();
}

int RewriteGroupSize() {
    return ProgramRewriteGroup().Size();
}

const std::string& RewriteGroupName(int index) {
    return ProgramRewriteGroup().Name(index);
}

void SealRewriteGroup() {
    ProgramRewriteGroup().Seal();
}

bool PrepareGroupFile(int index) {
    return ProgramRewriteGroup().Prepare(index);
}

void RewriteGroupFile(int index, const std::string& fragment, const std::string& replacement) {
    ProgramRewriteGroup().Rewrite(index, fragment, replacement);
}

void EndRewriteGroup() {
    ProgramRewriteGroup().End();
}

void AbandonRewriteGroup() noexcept {
    ProgramRewriteGroup().Abandon();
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

void FinishRewriteNow() noexcept {
    ProgramRewriteGroup().FinishNow();
}
