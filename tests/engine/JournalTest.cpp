// What a start does with a journal that a crashed program left behind.
#include "engine/Journal.h"

#include "system/Folders.h"
#include "tests/support/FileChecks.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

enum class After {
    Nothing,         // the crash came before the first byte was overwritten
    FileTorn,        // the crash came in the middle of the overwrite
    FileRemoved,     // torn, then removed by the user
    FolderReplaced,  // torn, then its folder replaced by a file, so that its path is invalid
    NameReplaced,    // torn, then another file saved under the name
    RecordTorn,      // the crash came while the record itself was written
    OtherRecordKept, // a failed restore kept only the second file's record
};

struct LeftoverCase {
    const char* label;
    After after;
    bool fileRestored;
    bool otherRestored;
    bool saved;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.label;
}

class LeftoverJournalTest : public testing::TestWithParam<LeftoverCase> {
protected:
    void SetUp() override { setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    std::string JournalFile() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_ / "wandelwerk")) {
            if (entry.path().extension() == ".wwj") {
                return entry.path();
            }
        }
        return "";
    }

    TempFolder folder_;
};

TEST_P(LeftoverJournalTest, RollsBackOnlyWhatIsStillTheRecordedFile) {
    const LeftoverCase& c = GetParam();
    if (c.after == After::FolderReplaced) {
        std::filesystem::create_directory(folder_ / "ordner");
    }
    const std::string file =
        c.after == After::FolderReplaced ? folder_ / "ordner/datei.txt" : folder_ / "datei.txt";
    const std::string other = folder_ / "andere.txt";
    const std::string original = "der alte Inhalt\n" + std::string(5000, 'x');
    WriteBytes(file, original);
    WriteBytes(other, "anderer alter Inhalt");

    // A program journals the files, overwrites them in part and dies.
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        for (const std::string& name : {file, other}) {
            sys::File handle;
            handle.Bind(name);
            handle.OpenExisting();
            JournalOriginal(name, handle.Identity(), ReadBytes(name));
            handle.Close();
        }
        SealJournalGroup(file);
        if (c.after == After::OtherRecordKept) {
            EndJournalGroup(true, other);
        }
        if (c.after != After::Nothing && c.after != After::RecordTorn) {
            WriteBytes(file, "neuer Anfang" + original.substr(12, 1000));
            WriteBytes(other, "angefangen");
        }
        return "";
    }));
    const std::string journal = JournalFile();
    ASSERT_NE(journal, "");
    if (c.after == After::FileRemoved) {
        ::unlink(file.c_str());
    } else if (c.after == After::FolderReplaced) {
        std::filesystem::remove_all(folder_ / "ordner");
        WriteBytes(folder_ / "ordner", "eine Datei statt des Ordners");
    } else if (c.after == After::NameReplaced) {
        WriteBytes(file + ".neu", "ein ganz anderer Inhalt");
        ::rename((file + ".neu").c_str(), file.c_str());
    } else if (c.after == After::RecordTorn) {
        ::truncate(journal.c_str(), std::filesystem::file_size(journal) - 3);
    }

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_TRUE(report.failed.empty());
    EXPECT_FALSE(std::filesystem::exists(journal));
    std::vector<std::string> restored;
    if (c.fileRestored) {
        restored.push_back(file);
    }
    if (c.otherRestored) {
        restored.push_back(other);
        EXPECT_EQ(ReadBytes(other), "anderer alter Inhalt");
    }
    EXPECT_EQ(report.restored, restored);
    EXPECT_EQ(!report.saved.empty(), c.saved);
    if (!restored.empty()) {
        EXPECT_NE(RecoveryMessage(report).find("haben wieder ihren alten Inhalt:\n»" +
                                               restored.front() + "«"),
                  std::string::npos);
    }
    switch (c.after) {
    case After::Nothing:
    case After::FileTorn:
        EXPECT_TRUE(ReadBytes(file) == original);
        break;
    case After::FileRemoved:
    case After::FolderReplaced:
    case After::NameReplaced:
        ASSERT_EQ(report.saved.size(), 1u);
        EXPECT_EQ(report.saved[0].first, file);
        EXPECT_TRUE(ReadBytes(report.saved[0].second) == original);
        EXPECT_EQ(report.saved[0].second.rfind(folder_ / "wandelwerk/", 0), 0u);
        EXPECT_NE(RecoveryMessage(report).find("»" + file + "« → »" + report.saved[0].second),
                  std::string::npos);
        if (c.after == After::NameReplaced) {
            EXPECT_EQ(ReadBytes(file), "ein ganz anderer Inhalt");
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        break;
    case After::RecordTorn:
        // The second record is the torn one: its file was never touched and stays as it is.
        EXPECT_EQ(ReadBytes(other), "anderer alter Inhalt");
        break;
    case After::OtherRecordKept:
        EXPECT_TRUE(ReadBytes(file) != original);
        EXPECT_EQ(ReadBytes(other), "anderer alter Inhalt");
        break;
    }
    if (restored.empty() && !c.saved) {
        EXPECT_EQ(RecoveryMessage(report), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, LeftoverJournalTest,
    testing::Values(
        LeftoverCase{"BeforeTheOverwrite", After::Nothing, false, false, false},
        LeftoverCase{"DuringTheOverwrite", After::FileTorn, true, true, false},
        LeftoverCase{"FileRemovedSince", After::FileRemoved, false, true, true},
        LeftoverCase{"FolderReplacedByAFileSince", After::FolderReplaced, false, true, true},
        LeftoverCase{"NameReplacedSince", After::NameReplaced, false, true, true},
        LeftoverCase{"WhileTheRecordWasWritten", After::RecordTorn, false, false, false},
        LeftoverCase{"OnlyAKeptRecordLeft", After::OtherRecordKept, false, true, false}),
    [](const auto& info) { return info.param.label; });

} // namespace

namespace {

// A group's records are written over those of groups already done; a record of an earlier
// group that the new ones did not cover must not roll its file back.
TEST(JournalTest, RecordsOfAGroupAlreadyDoneAreNotRolledBack) {
    TempFolder folder;
    setenv("XDG_STATE_HOME", folder.Path().c_str(), 1);
    const std::string one = folder / "eins.txt";
    const std::string two = folder / "zwei.txt";
    const std::string three = folder / "drei.txt";
    for (const std::string& name : {one, two, three}) {
        WriteBytes(name, "alt " + std::string(2000, 'a'));
    }
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        const auto journal = [](const std::string& name) {
            sys::File handle;
            handle.Bind(name);
            handle.OpenExisting();
            JournalOriginal(name, handle.Identity(), ReadBytes(name));
        };
        journal(one);
        journal(two);
        SealJournalGroup(one);
        WriteBytes(one, "neu " + std::string(2000, 'n'));
        WriteBytes(two, "neu " + std::string(2000, 'n'));
        EndJournalGroup(true);
        journal(three); // exactly as long as the record of "eins.txt"
        SealJournalGroup(three);
        WriteBytes(three, "halb");
        return "";
    }));
    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{three});
    EXPECT_EQ(ReadBytes(one), "neu " + std::string(2000, 'n'));
    EXPECT_EQ(ReadBytes(two), "neu " + std::string(2000, 'n'));
    EXPECT_EQ(ReadBytes(three), "alt " + std::string(2000, 'a'));
    unsetenv("XDG_STATE_HOME");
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

class NothingLeftBehindTest : public testing::TestWithParam<LeftBehindCase> {
protected:
    void SetUp() override { setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    TempFolder folder_;
};

void JournalFile(const std::string& name) {
    sys::File handle;
    handle.Bind(name);
    handle.OpenExisting();
    JournalOriginal(name, handle.Identity(), ReadBytes(name));
    handle.Close();
}

TEST_P(NothingLeftBehindTest, TheStateFolderGoesWithTheLastJournal) {
    const LeftBehindCase& c = GetParam();
    const std::string file = folder_ / "datei.txt";
    const std::string stateFolder = folder_ / "wandelwerk";
    const std::string other = stateFolder + "/journal-1-0.wwj";
    WriteBytes(file, "alt");
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        JournalFile(file);
        SealJournalGroup(file);
        if (c.atTheEnd == AtTheEnd::OtherJournalThere) {
            WriteBytes(other, "");
        }
        EndJournalGroup(true, c.atTheEnd == AtTheEnd::RecordKept ? file : "");
        CloseJournal();
        return "";
    }));
    EXPECT_EQ(std::filesystem::exists(stateFolder), c.folderStays);
    if (c.atTheEnd == AtTheEnd::OtherJournalThere) {
        EXPECT_TRUE(std::filesystem::exists(other));
    }
    if (c.atTheEnd == AtTheEnd::RecordKept) {
        EXPECT_FALSE(std::filesystem::is_empty(stateFolder));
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
TEST(NothingLeftBehind, AJournalIsCreatedWhileAnotherProgramRemovesTheFolder) {
    TempFolder folder;
    setenv("XDG_STATE_HOME", folder.Path().c_str(), 1);
    const std::string file = folder / "datei.txt";
    const std::string stateFolder = folder / "wandelwerk";
    WriteBytes(file, "alt");
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        const pid_t remover = ::fork();
        if (remover == 0) {
            for (;;) {
                sys::RemoveFolderIfEmpty(stateFolder);
            }
        }
        std::string failure;
        for (int round = 0; round < 300 && failure.empty(); ++round) {
            try {
                JournalFile(file);
                SealJournalGroup(file);
                EndJournalGroup(false);
                CloseJournal();
            } catch (const std::exception& error) {
                failure = "round " + std::to_string(round) + ": " + error.what();
            }
        }
        ::kill(remover, SIGKILL);
        ::waitpid(remover, nullptr, 0);
        return failure;
    }));
    unsetenv("XDG_STATE_HOME");
}

} // namespace
