#pragma once

#include "engine/WholeFile.h"
#include "system/File.h"

#include <cstdint>
#include <string>
#include <vector>

// The undo journal of this running program. Before the first byte of a file is overwritten,
// the file's original content and identity are in the journal and on the disk; a record is
// dropped only once its file's new content is on the disk. What a crash leaves behind, the
// next start puts back. Each running program has a journal of its own and holds a lock on it,
// so that no start rolls back the files of a program that is still at work.
//
// Records are written in groups: JournalOriginal for each file of the group, then one
// SealJournalGroup, then the files are overwritten, then EndJournalGroup.

// The folder of the journals.
std::string JournalFolder();
// This program's journal file, or "" before its first record.
const std::string& JournalPath();

// Appends the record of one file (not yet durable). Raises the journal error, which names the
// folder and the file, when the journal cannot be written or does not fit.
void JournalOriginal(const std::string& name, const sys::FileIdentity& identity,
                     const FileContent& original);
// Makes the records appended since the last group ended durable; only then may their files
// be overwritten. Raises the journal error naming firstName.
void SealJournalGroup(const std::string& firstName);
// Drops the group's records, except the one of the file named keep (one whose restore failed,
// "" for none), which stays for the next start. Durable when flush is set; otherwise a crash
// may still roll the group back, which is safe while no success has been reported.
void EndJournalGroup(bool flush, const std::string& keep = "");

// At the program's end: removes this program's journal unless it keeps a record for the next
// start.
void CloseJournal() noexcept;

// What a start found and did.
struct RecoveryReport {
    std::vector<std::string> restored;
    // The name and where its original content was saved instead.
    std::vector<std::pair<std::string, std::string>> saved;
    // The name and why it could not be put back; its journal stays.
    std::vector<std::pair<std::string, std::string>> failed;
    bool Empty() const { return restored.empty() && saved.empty() && failed.empty(); }
};

// Rolls back every journal in the folder that no running program holds: a file that still is
// the one recorded gets its original bytes back, on the disk; the original of a file that has
// gone or is another file now is saved as a plain file beside the journal, never written
// onto anything. A record torn by a crash while it was written is dropped: its file was never
// touched.
RecoveryReport RecoverLeftoverJournals();

// The German text that tells the user what RecoverLeftoverJournals did; "" when it did nothing.
std::string RecoveryMessage(const RecoveryReport& report);
