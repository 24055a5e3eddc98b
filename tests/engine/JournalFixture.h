#pragma once

// Journals files as a rewrite does before its first byte is overwritten, for tests that then
// crash, tear or edit the files and let a start roll them back.
#include "engine/Checksum.h"
#include "engine/Journal.h"
#include "tests/support/FileChecks.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Each file with the new content it is about to get; the records are sealed.
inline void JournalAsARewriteWould(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, newContent] : files) {
        sys::File handle;
        handle.Bind(name);
        handle.OpenExisting();
        const std::string original = ReadBytes(name);
        OriginalRecord record;
        record.name = name;
        record.fileSystem = handle.FileSystemId();
        record.fileNumber = handle.Identity().inode;
        record.originalCrc = Crc32c(0, original.data(), original.size());
        record.newLength = newContent.size();
        record.newCrc = Crc32c(0, newContent.data(), newContent.size());
        ProgramJournal().AddOriginal(record, original);
        handle.Close();
    }
    ProgramJournal().Seal(files.front().first);
}

} // namespace testsupport
