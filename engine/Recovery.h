#pragma once

// What a start does with the journals that crashed programs left (engine/Journal.h holds the
// invariants it relies on).
//
// For each record of a journal that no running program holds, by the content its file holds
// now, never by sizes or times:
//  - the file is gone, its name is a link, or it leads to another file (another file system,
//    number or birth: a new file can get a removed one's number): the original is saved as a
//    plain file beside the journal, and nothing is written onto anything;
//  - it holds the original, or the new content whole: nothing to do;
//  - anything else: what it holds is saved beside the journal, then the original goes back.
// A roll-back is itself crash-safe: before a file is written, the journal records that it is
// being put back and where its content was saved, so a start after a crashed roll-back
// completes it and tells the same. A journal is removed only after its files are back and the
// user was told (EndRecovery); one that cannot be read whole is renamed, kept and told.

#include "system/File.h"
#include "system/Text.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RecoveryReport {
    std::vector<std::string> restored;
    // A restored file and where what it held before was saved.
    std::vector<std::pair<std::string, std::string>> found;
    // A file that is gone or another file now, and where its original content was saved.
    std::vector<std::pair<std::string, std::string>> saved;
    // A file that could not be put back and why; its journal stays for the next start.
    std::vector<std::pair<std::string, std::string>> failed;
    // A file whose record is damaged: its original cannot be put back.
    std::vector<std::string> damaged;
    // A journal that could not be read whole, and the name it is kept under.
    std::vector<std::pair<std::string, std::string>> keptAside;
    // Every file name that could be read from those journals.
    std::vector<std::string> namedInKeptAside;
    // Why the state folder was refused or could not be read; nothing in it was touched.
    std::string folderError;
    // The copies saved beside the journals, by this start or an earlier one, that are still
    // there (the program never removes them), and their size together.
    std::vector<std::string> copies;
    std::uint64_t copiesBytes = 0;
    // Whether the start rolled nothing back and found nothing to tell of its journals.
    bool Empty() const {
        return restored.empty() && found.empty() && saved.empty() && failed.empty() &&
               damaged.empty() && keptAside.empty() && folderError.empty();
    }
};

// Rolls back every journal in the folder that no running program holds. The journals it
// completed stay locked, and on the disk, until EndRecovery.
RecoveryReport RecoverLeftoverJournals();

// Raises the refusal naming the file when a journal in the folder holds a record of it that a
// roll-back would write back: a crashed run's, one a start is rolling back or holds until the
// user is told, a running program's kept record, or one this program keeps. Called under the
// file's write lock, before anything of it is journaled: every record of a file is written
// under that lock, so none can come after this look, and no roll-back writes the file while
// the caller holds it; a roll-back takes the lock before it looks at the content and keeps it
// until its writes are flushed. So a rewrite reported as done is never undone by the roll-back
// of an older crash.
void RefuseFileAJournalWouldPutBack(sys::File& file, const std::string& name);

// The records of the journal folder that a roll-back would write, as one look found them. By
// the argument above, a look taken while a file's write lock is held stands for that file
// until its lock goes: one look serves every file whose lock was taken before it.
class JournalLook {
public:
    // Lists the folder and reads its journals; raises the journal error naming name.
    static JournalLook Take(const std::string& name);
    // Raises the refusal naming the file when a record of the look is of it; identity is the
    // open file's.
    void Refuse(sys::File& file, const std::string& name, const sys::FileIdentity& identity) const;

private:
    struct Record {
        std::string journal;
        bool byDevice;
        std::uint64_t fileSystem;
        std::uint64_t fileNumber;
        sys::FileBirth birth;
    };
    std::vector<Record> records_;
};

// Once the user has been told: removes the journals that RecoverLeftoverJournals completed.
void EndRecovery() noexcept;

// The German text that tells the user what RecoverLeftoverJournals did and which saved copies
// are there; "" when there is nothing to tell.
sys::Message RecoveryMessage(const RecoveryReport& report);
