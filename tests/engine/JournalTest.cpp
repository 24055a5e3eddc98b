// What a start does with a journal that a crashed program left behind.
#include "engine/Journal.h"

#include "engine/JournalFormat.h"
#include "engine/Recovery.h"
#include "system/FileSeam.h"
#include "system/Folders.h"
#include "tests/engine/JournalFixture.h"
#include "tests/support/FileChecks.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::JournalAsARewriteWould;
using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

namespace fs = std::filesystem;

const std::string Original = "der alte Inhalt\n" + std::string(5000, 'x');
const std::string NewContent = "der neue Inhalt\n" + std::string(6000, 'n');
const std::string Other = "anderer alter Inhalt";
const std::string OtherNew = "anderer neuer Inhalt";

// Each test has a state folder of its own.
class JournalTest : public testing::Test {
protected:
    void SetUp() override { setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1); }
    void TearDown() override {
        EndRecovery();
        unsetenv("XDG_STATE_HOME");
    }

    std::string State() const { return folder_ / "wandelwerk"; }

    // Three files, each with its original and the new content it is about to get; their
    // names in names.
    std::vector<std::pair<std::string, std::string>>
    ThreeFiles(std::vector<std::string>& names) const {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < 3; ++i) {
            names.push_back(folder_ / ("datei" + std::to_string(i) + ".txt"));
            WriteBytes(names.back(), Original + std::to_string(i));
            files.emplace_back(names.back(), NewContent);
        }
        return files;
    }

    // The files in the state folder whose names start with prefix.
    std::vector<std::string> StateFiles(const std::string& prefix) const {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(State(), ignored)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string JournalFile() const {
        const auto journals = StateFiles("journal-");
        return journals.empty() ? "" : journals.front();
    }

    TempFolder folder_;
    const std::string file_ = folder_ / "datei.txt";
    const std::string other_ = folder_ / "andere.txt";
};

enum class After {
    Nothing,          // the crash came before the first byte was overwritten
    Torn,             // in the middle of the overwrite
    Completed,        // after the last byte and the cut, before the records went
    TornThenAppended, // torn, then the user appended a line
    NewThenAppended,  // written whole, then the user appended a line
    SavedInPlace,     // torn, then the user saved other content into the same file
    Removed,          // torn, then removed by the user
    SavedByRename,    // torn, then another file saved under the name
    RecordTorn,       // the crash came while the second record itself was written
};

enum class Outcome { Untouched, Restored, RestoredFoundSaved, OriginalSaved };

struct LeftoverCase {
    const char* label;
    After after;
    Outcome file;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.label;
}

class LeftoverJournalTest : public JournalTest, public testing::WithParamInterface<LeftoverCase> {};

// Whatever the file holds after the crash, nothing is ever written over a content that is
// neither the original nor the new one before that content is saved; the user is told every
// name. The other file of the group is torn each time and always comes back.
TEST_P(LeftoverJournalTest, DecidesByTheContentFound) {
    const LeftoverCase& c = GetParam();
    WriteBytes(file_, Original);
    WriteBytes(other_, Other);
    const std::string torn = NewContent.substr(0, 2000) + Original.substr(2000);
    std::string found; // what the file holds when the start comes
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{file_, NewContent}, {other_, OtherNew}});
        if (c.after != After::Nothing && c.after != After::RecordTorn) {
            WriteBytes(other_, "anderer neu");
            const bool whole = c.after == After::Completed || c.after == After::NewThenAppended;
            WriteBytes(file_, whole ? NewContent : torn);
        }
        return "";
    }));
    const std::string journal = JournalFile();
    ASSERT_NE(journal, "");
    switch (c.after) {
    case After::TornThenAppended:
    case After::NewThenAppended:
        WriteBytes(file_, ReadBytes(file_) + "eine neue Zeile\n");
        break;
    case After::SavedInPlace:
        WriteBytes(file_, "ganz anders");
        break;
    case After::Removed:
        ::unlink(file_.c_str());
        break;
    case After::SavedByRename:
        WriteBytes(file_ + ".neu", "ein ganz anderer Inhalt");
        ::rename((file_ + ".neu").c_str(), file_.c_str());
        break;
    case After::RecordTorn:
        // Into the second original: the seal (20 bytes) and 3 more.
        ::truncate(journal.c_str(), static_cast<off_t>(fs::file_size(journal) - 23));
        break;
    default:
        break;
    }
    if (fs::exists(file_)) {
        found = ReadBytes(file_);
    }

    const RecoveryReport report = RecoverLeftoverJournals();
    const std::string told = RecoveryMessage(report).Text();
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(report.keptAside.empty());
    if (c.after != After::Nothing && c.after != After::RecordTorn) {
        EXPECT_EQ(ReadBytes(other_), Other);
        EXPECT_NE(told.find("»" + other_ + "«"), std::string::npos) << told;
    } else {
        EXPECT_EQ(ReadBytes(other_), Other);
    }
    const bool fileRestored =
        std::find(report.restored.begin(), report.restored.end(), file_) != report.restored.end();
    switch (c.file) {
    case Outcome::Untouched:
        EXPECT_FALSE(fileRestored);
        EXPECT_TRUE(ReadBytes(file_) == found);
        break;
    case Outcome::Restored:
    case Outcome::RestoredFoundSaved:
        EXPECT_TRUE(fileRestored);
        EXPECT_TRUE(ReadBytes(file_) == Original);
        EXPECT_NE(told.find("haben wieder ihren alten Inhalt:\n»" + file_ + "«"), std::string::npos)
            << told;
        break;
    case Outcome::OriginalSaved:
        ASSERT_EQ(report.saved.size(), 1u);
        EXPECT_EQ(report.saved[0].first, file_);
        EXPECT_TRUE(ReadBytes(report.saved[0].second) == Original);
        EXPECT_EQ(report.saved[0].second.rfind(State() + "/", 0), 0u);
        EXPECT_NE(told.find("»" + file_ + "« → »" + report.saved[0].second), std::string::npos);
        EXPECT_EQ(fs::exists(file_), c.after == After::SavedByRename);
        if (fs::exists(file_)) {
            EXPECT_EQ(ReadBytes(file_), "ein ganz anderer Inhalt");
        }
        break;
    }
    std::string foundCopy;
    for (const auto& [name, copy] : report.found) {
        if (name == file_) {
            foundCopy = copy;
        }
    }
    if (c.file == Outcome::RestoredFoundSaved) {
        ASSERT_NE(foundCopy, "");
        EXPECT_TRUE(ReadBytes(foundCopy) == found);
        EXPECT_NE(told.find("»" + file_ + "« → »" + foundCopy + "«"), std::string::npos) << told;
    } else {
        EXPECT_EQ(foundCopy, "");
    }
    if (c.after == After::Nothing || c.after == After::RecordTorn) {
        EXPECT_EQ(told, "");
    }
    EXPECT_TRUE(fs::exists(journal)) << "the journal went before the user was told";
    EndRecovery();
    EXPECT_FALSE(fs::exists(journal));
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, LeftoverJournalTest,
    testing::Values(
        LeftoverCase{"BeforeTheOverwrite", After::Nothing, Outcome::Untouched},
        LeftoverCase{"DuringTheOverwrite", After::Torn, Outcome::RestoredFoundSaved},
        LeftoverCase{"AfterTheLastByte", After::Completed, Outcome::Untouched},
        LeftoverCase{"TornThenAppended", After::TornThenAppended, Outcome::RestoredFoundSaved},
        LeftoverCase{"NewThenAppended", After::NewThenAppended, Outcome::RestoredFoundSaved},
        LeftoverCase{"SavedInPlaceSince", After::SavedInPlace, Outcome::RestoredFoundSaved},
        LeftoverCase{"FileRemovedSince", After::Removed, Outcome::OriginalSaved},
        LeftoverCase{"SavedByRenameSince", After::SavedByRename, Outcome::OriginalSaved},
        LeftoverCase{"WhileTheRecordWasWritten", After::RecordTorn, Outcome::Untouched}),
    [](const auto& info) { return info.param.label; });

// The file's folder was replaced by a file after the crash, so that its path is no longer a
// valid name: the file counts as gone, and its original is saved beside the journal.
TEST_F(JournalTest, APathMadeInvalidSinceCountsAsGone) {
    const std::string inFolder = folder_ / "ordner/datei.txt";
    fs::create_directory(folder_ / "ordner");
    WriteBytes(inFolder, Original);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{inFolder, NewContent}});
        WriteBytes(inFolder, NewContent.substr(0, 2000) + Original.substr(2000));
        return "";
    }));
    fs::remove_all(folder_ / "ordner");
    WriteBytes(folder_ / "ordner", "eine Datei statt des Ordners");

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_TRUE(report.failed.empty());
    ASSERT_EQ(report.saved.size(), 1u);
    EXPECT_EQ(report.saved[0].first, inFolder);
    EXPECT_TRUE(ReadBytes(report.saved[0].second) == Original);
    EXPECT_EQ(ReadBytes(folder_ / "ordner"), "eine Datei statt des Ordners");
}

// A group's records are written over those of groups already done; a record of an earlier
// group that the new ones did not cover must not roll its file back.
TEST_F(JournalTest, RecordsOfAGroupAlreadyDoneAreNotRolledBack) {
    const std::string one = folder_ / "eins.txt";
    const std::string two = folder_ / "zwei.txt";
    const std::string three = folder_ / "drei.txt";
    for (const std::string& name : {one, two, three}) {
        WriteBytes(name, "alt " + std::string(2000, 'a'));
    }
    const std::string next = "neu " + std::string(2000, 'n');
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{one, next}, {two, next}});
        WriteBytes(one, next);
        WriteBytes(two, "neu, dann bearbeitet");
        ProgramJournal().EndGroup(true);
        JournalAsARewriteWould({{three, next}}); // exactly as long as the record of "eins.txt"
        WriteBytes(three, "halb");
        return "";
    }));
    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{three});
    EXPECT_EQ(ReadBytes(one), next);
    EXPECT_EQ(ReadBytes(two), "neu, dann bearbeitet");
    EXPECT_EQ(ReadBytes(three), "alt " + std::string(2000, 'a'));
}

// A sparse original's holes are left unwritten in the journal, where an earlier group of the
// same program left its originals: they must read back as zeros, not as that group's bytes.
TEST_F(JournalTest, ASparseOriginalComesBackWithZerosWhereAnEarlierGroupWrote) {
    const std::string dense(256 * 1024, 'y');
    WriteBytes(other_, dense);
    const std::string sparse = "alt" + std::string(200 * 1024, '\0') + "ende";
    WriteBytes(file_, sparse);
    const std::string next = "neu" + sparse.substr(3);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{other_, std::string(dense.size(), 'z')}});
        WriteBytes(other_, std::string(dense.size(), 'z'));
        ProgramJournal().EndGroup(true);
        sys::File handle;
        handle.Bind(file_);
        handle.OpenExisting();
        OriginalRecord record;
        record.name = file_;
        record.fileSystem = handle.FileSystemId();
        record.fileNumber = handle.Identity().inode;
        record.sparse = true;
        record.originalCrc = Crc32c(0, sparse.data(), sparse.size());
        record.newLength = next.size();
        record.newCrc = Crc32c(0, next.data(), next.size());
        ProgramJournal().AddOriginal(record, sparse);
        handle.Close();
        ProgramJournal().Seal(file_);
        WriteBytes(file_, "neu und halb");
        return "";
    }));
    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.restored, std::vector<std::string>{file_});
    EXPECT_TRUE(ReadBytes(file_) == sparse) << "the holes came back as other bytes";
    EXPECT_EQ(ReadBytes(other_), std::string(dense.size(), 'z'));
}

// A failed restore keeps only that file's record; the start puts back that file alone.
TEST_F(JournalTest, OnlyAKeptRecordIsRolledBack) {
    WriteBytes(file_, Original);
    WriteBytes(other_, Other);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{file_, NewContent}, {other_, OtherNew}});
        WriteBytes(file_, "erst neu, dann bearbeitet");
        WriteBytes(other_, "angefangen");
        ProgramJournal().EndGroup(true, 2); // the serial of the second record
        return "";
    }));
    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{other_});
    EXPECT_EQ(ReadBytes(file_), "erst neu, dann bearbeitet");
    EXPECT_EQ(ReadBytes(other_), Other);
}

// Where in the journal a record is damaged, as bits rot on a disk: the payload of the first,
// the second or the last of three records, or the header of the second.
struct DamageCase {
    const char* label;
    int record;  // 0, 1, 2
    bool header; // the header's bytes, not the content's
};

class DamagedJournalTest : public JournalTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedJournalTest, EveryOtherRecordIsHandledAndTheJournalIsKept) {
    const DamageCase& c = GetParam();
    std::vector<std::string> names;
    const auto files = ThreeFiles(names);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould(files);
        for (const std::string& name : names) {
            WriteBytes(name, NewContent.substr(0, 3000)); // torn
        }
        return "";
    }));
    const std::string journal = JournalFile();
    // Flips one byte in the record: the journal is a file header and three records, each a
    // header (64 bytes and the name) and the original.
    std::uint64_t at = journal_format::FileHeaderSize;
    for (int i = 0; i < c.record; ++i) {
        at += 64 + names[static_cast<std::size_t>(i)].size() + Original.size() + 1;
    }
    at += c.header ? 20 : 64 + names[static_cast<std::size_t>(c.record)].size() + 100;
    std::string bytes = ReadBytes(journal);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    WriteBytes(journal, bytes);

    const RecoveryReport report = RecoverLeftoverJournals();
    const std::string told = RecoveryMessage(report).Text();
    for (int i = 0; i < 3; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        if (i == c.record) {
            EXPECT_EQ(ReadBytes(name), NewContent.substr(0, 3000)) << "a damaged record was used";
            if (!c.header) {
                EXPECT_NE(told.find("beschädigt und konnte nicht zurückgeschrieben werden; sie "
                                    "blieben, wie sie sind:\n»" +
                                    name + "«"),
                          std::string::npos)
                    << told;
            }
        } else {
            EXPECT_TRUE(ReadBytes(name) == Original + std::to_string(i)) << name;
            EXPECT_NE(told.find("»" + name + "«"), std::string::npos) << told;
        }
    }
    ASSERT_EQ(report.keptAside.size(), 1u) << told;
    EXPECT_EQ(report.keptAside[0].first, journal);
    // As it was, with the notes of the roll-back after it.
    EXPECT_EQ(ReadBytes(report.keptAside[0].second).rfind(bytes, 0), 0u);
    EXPECT_NE(told.find("»" + journal + "« → »" + report.keptAside[0].second + "«"),
              std::string::npos);
    EndRecovery();
    EXPECT_FALSE(fs::exists(journal));
    const RecoveryReport again = RecoverLeftoverJournals();
    EXPECT_TRUE(again.Empty()) << "a kept journal was read again: "
                               << RecoveryMessage(again).Text();
}

INSTANTIATE_TEST_SUITE_P(Places, DamagedJournalTest,
                         testing::Values(DamageCase{"FirstRecord", 0, false},
                                         DamageCase{"MiddleRecord", 1, false},
                                         DamageCase{"LastRecord", 2, false},
                                         DamageCase{"MiddleHeader", 1, true}),
                         [](const auto& info) { return info.param.label; });

// A journal of three sealed records loses its end after the file of one of them was torn (a
// disk that lost what it held, a copy cut short), or loses everything: the start never takes
// the torn file for untouched, and the journal is kept and named, with every file it names.
struct CutCase {
    const char* label;
    int record; // the record cut inside its original, whose file is torn; -1: emptied
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.label;
}

class CutJournalTest : public JournalTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutJournalTest, IsKeptAsideAndTheTornFileNamed) {
    const CutCase& c = GetParam();
    std::vector<std::string> names;
    const auto files = ThreeFiles(names);
    const int torn = std::max(c.record, 0);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould(files);
        for (int i = 0; i < torn; ++i) {
            WriteBytes(names[static_cast<std::size_t>(i)], NewContent);
        }
        WriteBytes(names[static_cast<std::size_t>(torn)], NewContent.substr(0, 3000));
        return "";
    }));
    const std::string journal = JournalFile();
    // Each record is a header (64 bytes and the name) and the original; the cut comes 100
    // bytes into the original of the record.
    std::uint64_t at = 0;
    if (c.record >= 0) {
        at = journal_format::FileHeaderSize;
        for (int i = 0; i < c.record; ++i) {
            at += 64 + names[static_cast<std::size_t>(i)].size() + Original.size() + 1;
        }
        at += 64 + names[static_cast<std::size_t>(c.record)].size() + 100;
    }
    ASSERT_EQ(::truncate(journal.c_str(), static_cast<off_t>(at)), 0);
    const std::string bytes = ReadBytes(journal);

    const RecoveryReport report = RecoverLeftoverJournals();
    const std::string told = RecoveryMessage(report).Text();
    EXPECT_EQ(ReadBytes(names[static_cast<std::size_t>(torn)]), NewContent.substr(0, 3000))
        << "a cut original was written";
    if (c.record >= 0) {
        EXPECT_NE(told.find("beschädigt und konnte nicht zurückgeschrieben werden; sie "
                            "blieben, wie sie sind:\n»" +
                            names[static_cast<std::size_t>(c.record)] + "«"),
                  std::string::npos)
            << told;
    }
    ASSERT_EQ(report.keptAside.size(), 1u) << told;
    EXPECT_EQ(report.keptAside[0].first, journal);
    EXPECT_EQ(ReadBytes(report.keptAside[0].second).rfind(bytes, 0), 0u);
    EXPECT_NE(told.find("»" + journal + "« → »" + report.keptAside[0].second + "«"),
              std::string::npos)
        << told;
    for (int i = 0; i < c.record; ++i) {
        EXPECT_NE(told.find("»" + names[static_cast<std::size_t>(i)] + "«"), std::string::npos)
            << told;
    }
    EndRecovery();
    EXPECT_TRUE(fs::exists(report.keptAside[0].second));
    EXPECT_TRUE(RecoverLeftoverJournals().Empty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutJournalTest,
                         testing::Values(CutCase{"InTheFirstRecord", 0},
                                         CutCase{"InTheSecondRecord", 1},
                                         CutCase{"InTheLastRecord", 2}, CutCase{"Emptied", -1}),
                         [](const auto& info) { return info.param.label; });

// Each crash in the middle of a file leaves a copy of what it held: every later start lists
// every copy still there, with the folder and their size together, and removes none.
TEST_F(JournalTest, EveryStartListsTheSavedCopiesUntilTheUserRemovesThem) {
    std::vector<std::string> copies;
    std::uint64_t bytes = 0;
    for (int crash = 0; crash < 2; ++crash) {
        WriteBytes(file_, Original);
        const std::string torn = NewContent.substr(0, 1000 + 1000 * crash) + Original;
        EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
            JournalAsARewriteWould({{file_, NewContent}});
            WriteBytes(file_, torn);
            return "";
        }));
        const RecoveryReport report = RecoverLeftoverJournals();
        ASSERT_EQ(report.found.size(), 1u) << RecoveryMessage(report).Text();
        copies.push_back(report.found[0].second);
        std::sort(copies.begin(), copies.end()); // listed by name
        bytes += torn.size();
        EXPECT_EQ(report.copies, copies);
        EndRecovery();
    }
    const RecoveryReport later = RecoverLeftoverJournals();
    EXPECT_TRUE(later.Empty());
    EXPECT_EQ(later.copies, copies);
    EXPECT_EQ(later.copiesBytes, bytes);
    const std::string told = RecoveryMessage(later).Text();
    EXPECT_EQ(told.rfind("Im Ordner »" + State() + "« liegen gesicherte Kopien, zusammen " +
                             std::to_string(bytes) + " Bytes",
                         0),
              0u)
        << told;
    for (const std::string& copy : copies) {
        EXPECT_NE(told.find("»" + copy + "«"), std::string::npos) << told;
        EXPECT_TRUE(fs::exists(copy));
    }
    fs::remove(copies[0]);
    EXPECT_EQ(RecoverLeftoverJournals().copies, std::vector<std::string>{copies[1]});
    fs::remove(copies[1]);
    EXPECT_EQ(RecoveryMessage(RecoverLeftoverJournals()).Text(), "");
}

void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

// A journal as the program's earlier format wrote it: records that begin with "WWJ1".
std::string FormatOneRecord(std::uint32_t kind, std::uint64_t serial, std::uint64_t device,
                            std::uint64_t inode, std::uint64_t size, const std::string& name,
                            const std::string& content) {
    std::string record = "WWJ1";
    Put(record, kind, 4);
    Put(record, serial, 8);
    Put(record, device, 8);
    Put(record, inode, 8);
    Put(record, size, 8);
    Put(record, 0, 8);
    Put(record, 0, 8);
    Put(record, name.size(), 4);
    Put(record, content.size(), 8);
    record += name + content;
    Put(record, Crc32c(0, record.data(), record.size()), 4);
    return record;
}

TEST_F(JournalTest, AJournalOfTheEarlierFormatIsRolledBack) {
    WriteBytes(file_, "halb überschrieben");
    WriteBytes(other_, "schon fertig");
    struct stat status {};
    ASSERT_EQ(::stat(file_.c_str(), &status), 0);
    struct stat otherStatus {};
    ASSERT_EQ(::stat(other_.c_str(), &otherStatus), 0);
    fs::create_directories(State());
    const std::string journal = State() + "/journal-1-0.wwj";
    WriteBytes(journal, FormatOneRecord(1, 1, status.st_dev, status.st_ino, Original.size(), file_,
                                        Original) +
                            FormatOneRecord(1, 2, otherStatus.st_dev, otherStatus.st_ino,
                                            Other.size(), other_, Other) +
                            FormatOneRecord(2, 3, 0, 0, 2, "", ""));
    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{file_});
    EXPECT_TRUE(ReadBytes(file_) == Original);
    EXPECT_EQ(ReadBytes(other_), "schon fertig");
    ASSERT_EQ(report.found.size(), 1u);
    EXPECT_EQ(ReadBytes(report.found[0].second), "halb überschrieben");
    EndRecovery();
    EXPECT_FALSE(fs::exists(journal));
}

// Format 2 knew no birth: its files are known by file system and number, and rolled back.
TEST_F(JournalTest, AJournalOfFormatTwoIsRolledBack) {
    WriteBytes(file_, Original);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{file_, NewContent}});
        WriteBytes(file_, NewContent.substr(0, 2000) + Original.substr(2000));
        return "";
    }));
    const std::string journal = JournalFile();
    std::string bytes = ReadBytes(journal);
    auto header = journal_format::DecodeFileHeader(bytes);
    ASSERT_TRUE(header);
    header->format = journal_format::FormatTwo;
    bytes.replace(0, journal_format::FileHeaderSize, journal_format::EncodeFileHeader(*header));
    WriteBytes(journal, bytes);

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{file_});
    EXPECT_TRUE(ReadBytes(file_) == Original);
    EXPECT_TRUE(report.keptAside.empty());
}

// A journal written byte by byte as its layout says, for a file torn in the middle: format 2
// knew its files by file system and number only; format 3 adds a Birth record, and a birth
// other than the file's means that the name now leads to another file, which is never written.
struct HandWrittenCase {
    const char* label;
    std::uint32_t format;
    bool birthRecord;
    std::int64_t bornOffBy; // added to the file's birth in the record
    bool restored;          // else the original is saved beside the journal
};

void PrintTo(const HandWrittenCase& c, std::ostream* out) {
    *out << c.label;
}

class HandWrittenJournalTest : public JournalTest,
                               public testing::WithParamInterface<HandWrittenCase> {};

TEST_P(HandWrittenJournalTest, IsReadAsItsLayoutSays) {
    const HandWrittenCase& c = GetParam();
    const std::string torn = "halb überschrieben" + Original.substr(100);
    WriteBytes(file_, torn);
    sys::File handle;
    handle.Bind(file_);
    handle.OpenExisting();
    const std::uint64_t fileSystem = handle.FileSystemId();
    const std::uint64_t fileNumber = handle.Identity().inode;
    const sys::FileBirth birth = handle.Birth();
    handle.Close();

    const auto checksummed = [](std::string bytes) {
        Put(bytes, Crc32c(0, bytes.data(), bytes.size()), 4);
        return bytes;
    };
    std::string journal = "WWJOURNL";
    Put(journal, c.format, 4);
    Put(journal, 0, 4);
    Put(journal, 77, 8); // id
    Put(journal, 1, 8);  // floor
    journal = checksummed(journal);
    Put(journal, 0, 4);
    std::string original = "WWR2";
    Put(original, 1, 4); // Original
    Put(original, 1, 8);
    Put(original, fileSystem, 8);
    Put(original, fileNumber, 8);
    Put(original, Original.size(), 8);
    Put(original, Crc32c(0, Original.data(), Original.size()), 4);
    Put(original, NewContent.size(), 8);
    Put(original, Crc32c(0, NewContent.data(), NewContent.size()), 4);
    Put(original, file_.size(), 4);
    journal += checksummed(original + file_) + Original;
    if (c.birthRecord) {
        std::string born = "WWR2";
        Put(born, 6, 4); // Birth
        Put(born, 2, 8);
        Put(born, 1, 8);
        Put(born, static_cast<std::uint64_t>(birth.bornNanoseconds + c.bornOffBy), 8);
        Put(born, birth.longIdLow, 8);
        Put(born, birth.longIdHigh, 8);
        journal += checksummed(born);
    }
    std::string seal = "WWR2";
    Put(seal, 5, 4); // Seal
    Put(seal, 3, 8);
    journal += checksummed(seal);
    fs::create_directories(State());
    const std::string path = State() + "/journal-1-0.wwj";
    WriteBytes(path, journal);

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_TRUE(report.keptAside.empty()) << RecoveryMessage(report).Text();
    EXPECT_TRUE(report.failed.empty());
    if (c.restored) {
        EXPECT_EQ(report.restored, std::vector<std::string>{file_});
        EXPECT_TRUE(ReadBytes(file_) == Original);
        ASSERT_EQ(report.found.size(), 1u);
        EXPECT_TRUE(ReadBytes(report.found[0].second) == torn);
    } else {
        EXPECT_TRUE(report.restored.empty());
        EXPECT_TRUE(ReadBytes(file_) == torn) << "another file was written";
        ASSERT_EQ(report.saved.size(), 1u);
        EXPECT_EQ(report.saved[0].first, file_);
        EXPECT_TRUE(ReadBytes(report.saved[0].second) == Original);
    }
    EndRecovery();
    EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HandWrittenJournalTest,
    testing::Values(HandWrittenCase{"FormatTwo", 2, false, 0, true},
                    HandWrittenCase{"FormatThreeWithoutBirth", 3, false, 0, true},
                    HandWrittenCase{"FormatThreeSameBirth", 3, true, 0, true},
                    HandWrittenCase{"FormatThreeOtherBirth", 3, true, 1, false}),
    [](const auto& info) { return info.param.label; });

TEST_F(JournalTest, AJournalOfAnUnknownFormatIsKeptAsideAndTold) {
    fs::create_directories(State());
    const std::string journal = State() + "/journal-1-0.wwj";
    WriteBytes(journal, "WWJ9 aus einer neueren Fassung");
    const RecoveryReport report = RecoverLeftoverJournals();
    ASSERT_EQ(report.keptAside.size(), 1u);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(ReadBytes(report.keptAside[0].second), "WWJ9 aus einer neueren Fassung");
    EXPECT_NE(RecoveryMessage(report).Text().find("»" + journal + "«"), std::string::npos);
}

// Another start rolls the journal back and removes it between this start's open and its lock;
// the user then replaces the file anew. The lock this start gets is on a journal that is gone,
// and it must not roll the file back a second time.
TEST_F(JournalTest, AJournalRemovedBeforeItIsLockedIsLeftAlone) {
    WriteBytes(file_, Original);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{file_, NewContent}});
        WriteBytes(file_, "halb geschrieben");
        return "";
    }));
    const std::string journal = JournalFile();
    ASSERT_FALSE(journal.empty());
    const std::string replacedSince = "danach von neuem ersetzt";
    sys::FileSeam seam;
    seam.beforeTryLock = [&] {
        fs::remove(journal);
        WriteBytes(file_, replacedSince);
    };
    sys::ActiveFileSeam = &seam;
    const RecoveryReport report = RecoverLeftoverJournals();
    sys::ActiveFileSeam = nullptr;
    EXPECT_TRUE(report.restored.empty());
    EXPECT_TRUE(report.found.empty());
    EXPECT_TRUE(ReadBytes(file_) == replacedSince) << "the file was rolled back a second time";
}

// A start killed at every step of its roll-back (every read, write, cut and flush): the next
// start completes it and names every file that went back, and no saved copy is incomplete.
TEST_F(JournalTest, ARollBackKilledAtAnyStepIsCompletedAndTold) {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3; ++i) {
        names.push_back(folder_ / ("datei" + std::to_string(i) + ".txt"));
        files.emplace_back(names.back(), NewContent);
    }
    const std::string torn = NewContent.substr(0, 1500) + Original.substr(1500);
    int killed = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 500) << "the roll-back never ended by itself";
        fs::remove_all(State());
        for (const std::string& name : names) {
            WriteBytes(name, Original);
        }
        EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
            JournalAsARewriteWould(files);
            for (const std::string& name : names) {
                WriteBytes(name, torn);
            }
            return "";
        }));
        const std::string firstStart = RunInChild([&]() -> std::string {
            static sys::FileSeam seam;
            seam.killAtStep = step;
            sys::ActiveFileSeam = &seam;
            RecoverLeftoverJournals();
            EndRecovery();
            return "done";
        });
        if (firstStart == "done") {
            break;
        }
        ASSERT_EQ(firstStart, "child killed by signal 9");
        ++killed;
        const RecoveryReport report = RecoverLeftoverJournals();
        EXPECT_TRUE(report.failed.empty()) << "step " << step;
        for (const std::string& name : names) {
            EXPECT_TRUE(ReadBytes(name) == Original) << name << ", killed at step " << step;
        }
        if (!StateFiles("journal-").empty()) {
            EXPECT_EQ(report.restored, names) << "killed at step " << step;
        }
        EndRecovery();
        EXPECT_TRUE(StateFiles("journal-").empty());
        for (const std::string& copy : StateFiles("gefunden-")) {
            EXPECT_FALSE(copy.ends_with(".teil")) << copy << ", killed at step " << step;
            EXPECT_TRUE(ReadBytes(copy) == torn) << copy << ", killed at step " << step;
        }
    }
    EXPECT_GT(killed, 20);
}

} // namespace

namespace {

enum class AtTheEnd {
    AllDone,           // every record dropped: nothing of the program is left
    RecordKept,        // a failed restore keeps its record for the next start
    OtherJournalThere, // another running program's journal shares the folder
};

struct LeftBehindCase {
    const char* label;
    AtTheEnd atTheEnd;
    bool folderStays;
};

void PrintTo(const LeftBehindCase& c, std::ostream* out) {
    *out << c.label;
}

class NothingLeftBehindTest : public JournalTest,
                              public testing::WithParamInterface<LeftBehindCase> {};

TEST_P(NothingLeftBehindTest, TheStateFolderGoesWithTheLastJournal) {
    const LeftBehindCase& c = GetParam();
    const std::string other = State() + "/journal-1-0.wwj";
    WriteBytes(file_, Original);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalAsARewriteWould({{file_, NewContent}});
        if (c.atTheEnd == AtTheEnd::OtherJournalThere) {
            WriteBytes(other, "");
        }
        ProgramJournal().EndGroup(true, c.atTheEnd == AtTheEnd::RecordKept ? 1 : 0);
        CloseJournal();
        return "";
    }));
    EXPECT_EQ(fs::exists(State()), c.folderStays);
    if (c.atTheEnd == AtTheEnd::OtherJournalThere) {
        EXPECT_TRUE(fs::exists(other));
    }
    if (c.atTheEnd == AtTheEnd::RecordKept) {
        EXPECT_FALSE(fs::is_empty(State()));
    }
}

INSTANTIATE_TEST_SUITE_P(NormalEnds, NothingLeftBehindTest,
                         testing::Values(LeftBehindCase{"AllRecordsDone", AtTheEnd::AllDone, false},
                                         LeftBehindCase{"ARecordKeptForTheNextStart",
                                                        AtTheEnd::RecordKept, true},
                                         LeftBehindCase{"AnotherProgramsJournalThere",
                                                        AtTheEnd::OtherJournalThere, true}),
                         [](const auto& info) { return info.param.label; });

// One program ends (and removes the empty folder) while another creates its journal there:
// a program that never rewrote a file removes the folder the same way, at any moment. The
// journal must be created all the same, in a folder made again.
TEST_F(JournalTest, AJournalIsCreatedWhileAnotherProgramRemovesTheFolder) {
    WriteBytes(file_, Original);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        const pid_t remover = ::fork();
        if (remover == 0) {
            for (;;) {
                sys::RemoveFolderIfEmpty(State());
            }
        }
        std::string failure;
        for (int round = 0; round < 300 && failure.empty(); ++round) {
            try {
                JournalAsARewriteWould({{file_, NewContent}});
                ProgramJournal().EndGroup(false);
                CloseJournal();
            } catch (const std::exception& error) {
                failure = "round " + std::to_string(round) + ": " + error.what();
            }
        }
        ::kill(remover, SIGKILL);
        ::waitpid(remover, nullptr, 0);
        return failure;
    }));
}

} // namespace
