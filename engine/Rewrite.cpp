#include "engine/Rewrite.h"

#include "engine/Journal.h"
#include "system/FileId.h"
#include "system/InOutError.h"
#include "system/Termination.h"
#include "system/Text.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Small files share a group and so its two flushes; a group stops growing here, since the
// journal must hold every original of the group at once.
std::uint64_t GroupBytes = 64u << 20;

struct GroupFile {
    std::string name;
    std::unique_ptr<sys::File> file; // null for a second name of a file in the pass
    sys::FileIdentity identity;
    bool overwriting = false;
    bool hasKeptContent = false;
    FileContent keptContent;
};

std::vector<GroupFile> Group;
std::uint64_t GroupContentBytes = 0;
std::uint64_t UnsentBytes = 0; // overwritten since write-back was last started
std::size_t UnsentFrom = 0;    // the first file whose write-back was not started
std::set<sys::FileId> PassFiles;
std::string DamagedFile;

[[noreturn]] void RaiseChanged(const std::string& name) {
    throw sys::InOutError(sys::InOutErrorKind::Other, ESTALE,
                          sys::ToProgramEncoding("Die Datei »") + name +
                              sys::ToProgramEncoding("« wurde von einem anderen Programm geändert, "
                                                     "seit sie gelesen wurde; sie wurde nicht "
                                                     "überschrieben"));
}

// The file behind the handle is still as it was read, and its name still leads to it.
void CheckUnchanged(GroupFile& entry) {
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

// Starts the write-back of the files overwritten since it was last started; the files are
// overwritten in their order in the group.
void StartWriteBacks() {
    for (; UnsentFrom < Group.size(); ++UnsentFrom) {
        GroupFile& entry = Group[UnsentFrom];
        if (entry.overwriting) {
            entry.file->StartWriteBack();
        } else if (entry.file != nullptr) {
            break;
        }
    }
    UnsentBytes = 0;
}

// One flush per file system; a file system with one file gets the flush of that file alone.
// Starting every file's write-back first lets the file system's flush find it under way,
// which is quicker than its own walk over the dirty files.
void FlushOverwrittenFiles() {
    std::map<std::uint64_t, std::vector<sys::File*>> byDevice;
    for (GroupFile& entry : Group) {
        if (entry.overwriting) {
            byDevice[entry.identity.device].push_back(entry.file.get());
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

void CloseGroup() noexcept {
    for (GroupFile& entry : Group) {
        if (entry.file != nullptr) {
            entry.file->CloseAfterFailure();
        }
    }
    Group.clear();
    GroupContentBytes = 0;
    UnsentBytes = 0;
    UnsentFrom = 0;
    DamagedFile.clear();
}

} // namespace

void SetRewriteGroupLimit(std::uint64_t bytes) {
    GroupBytes = bytes;
}

void BeginRewritePass() {
    PassFiles.clear();
}

void AddToRewriteGroup(const std::string& name) {
    GroupFile entry;
    entry.name = name;
    entry.file = std::make_unique<sys::File>();
    entry.file->Bind(name);
    entry.file->OpenExisting();
    try {
        entry.identity = entry.file->Identity();
        if (!PassFiles.insert({entry.identity.device, entry.identity.inode}).second) {
            entry.file->Close();
            entry.file.reset();
            Group.push_back(std::move(entry));
            return;
        }
        entry.file->LockForWriting();
        // A group of one file needs no second read; a larger one would hold too much.
        for (GroupFile& earlier : Group) {
            FileContent().swap(earlier.keptContent);
            earlier.hasKeptContent = false;
        }
        FileContent content;
        ReadOpenFile(*entry.file, content);
        if (entry.file->Identity() != entry.identity) {
            RaiseChanged(name);
        }
        JournalOriginal(name, entry.identity, content);
        GroupContentBytes += content.size();
        if (Group.empty()) {
            entry.keptContent = std::move(content);
            entry.hasKeptContent = true;
        }
    } catch (...) {
        PassFiles.erase({entry.identity.device, entry.identity.inode});
        entry.file->CloseAfterFailure();
        throw;
    }
    Group.push_back(std::move(entry));
}

bool RewriteGroupFull() {
    return GroupContentBytes >= GroupBytes;
}

int RewriteGroupSize() {
    return static_cast<int>(Group.size());
}

const std::string& RewriteGroupName(int index) {
    return Group[static_cast<std::size_t>(index)].name;
}

void SealRewriteGroup() {
    if (!Group.empty()) {
        SealJournalGroup(Group.front().name);
    }
}

bool ReadGroupFile(int index, FileContent& content) {
    GroupFile& entry = Group[static_cast<std::size_t>(index)];
    if (entry.file == nullptr) {
        return false;
    }
    CheckUnchanged(entry);
    if (entry.hasKeptContent) {
        content = std::move(entry.keptContent);
        entry.hasKeptContent = false;
        return true;
    }
    entry.file->Rewind();
    ReadOpenFile(*entry.file, content);
    return true;
}

void OverwriteGroupFile(int index, const FileContent& content, const FileContent& original) {
    GroupFile& entry = Group[static_cast<std::size_t>(index)];
    CheckUnchanged(entry);
    entry.overwriting = true;
    try {
        OverwriteOpenFile(*entry.file, content, &original, true);
        // Each batch written goes to the disk while the next files are written, so the group's
        // flush waits less.
        UnsentBytes += content.size();
        if (UnsentBytes >= WriteBackBatch) {
            StartWriteBacks();
        }
    } catch (const RestoreFailedError& error) {
        DamagedFile = entry.name;
        throw sys::InOutError(
            error, std::string(error.what()) +
                       sys::ToProgramEncoding("; ihr alter Inhalt liegt im Journal »") +
                       JournalPath() +
                       sys::ToProgramEncoding("« und wird beim nächsten Start zurückgeschrieben"));
    }
}

void EndRewriteGroup() {
    try {
        FlushOverwrittenFiles();
        EndJournalGroup(true);
    } catch (...) {
        AbandonRewriteGroup();
        throw;
    }
    CloseGroup();
}

void AbandonRewriteGroup() noexcept {
    try {
        FlushOverwrittenFiles();
        EndJournalGroup(true, DamagedFile);
    } catch (...) {
        // The records stay: the next start rolls the group back.
    }
    CloseGroup();
}

bool RewriteInProgress() {
    return !Group.empty();
}

void EndRewriteIfTerminationRequested() {
    if (const int signalNumber = sys::PendingTerminationSignal(); signalNumber != 0) {
        FinishRewriteNow();
        sys::EndWithSignal(signalNumber);
    }
}

void FinishRewriteNow() noexcept {
    if (Group.empty()) {
        CloseJournal();
        return;
    }
    if (!CompleteInterruptedOverwrite()) {
        CloseGroup(); // the journal keeps the group for the next start
        return;
    }
    AbandonRewriteGroup();
    CloseJournal();
}
