// The real program, as a process of its own, ended from outside in the middle of a rewrite:
// killed at every step, killed at random, asked to end by a signal, paused while another
// start looks at its journal. Afterwards every file holds exactly its old or its new content.
#include "tests/engine/RewriteChild.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>

using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const std::string Fragment = "alt";
const std::string Replacement = "neu!";

std::string Replaced(const std::string& text) {
    return testsupport::Replaced(text, Replacement);
}

// Text of the given size with the fragment every stride bytes.
std::string TextWithFragments(std::size_t size, std::size_t stride, char filler) {
    return testsupport::TextWithFragments(size, stride, filler, stride / 2);
}

struct TestFile {
    std::string path;
    std::string old;
};

class CrashTest : public testing::Test {
protected:
    std::string StateFolder() const { return folder_ / "state/wandelwerk"; }

    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        return testsupport::ProgramEnvironment(folder_, extra);
    }

    std::vector<std::string> ReplaceArgs() const {
        std::vector<std::string> args{"replace", Fragment, Replacement};
        for (const TestFile& file : files_) {
            args.push_back(file.path);
        }
        return args;
    }

    TestFile& Add(const std::string& name, const std::string& old) {
        files_.push_back({folder_ / name, old});
        return files_.back();
    }

    void WriteOldContents() const {
        for (const TestFile& file : files_) {
            WriteBytes(file.path, file.old);
        }
    }

    // "" when every file holds exactly its old or its new content.
    std::string OldOrNew() const {
        std::string faults;
        for (const TestFile& file : files_) {
            const std::string now = ReadBytes(file.path);
            if (now != file.old && now != Replaced(file.old)) {
                faults += file.path + " is torn (" + std::to_string(now.size()) + " bytes); ";
            }
        }
        return faults;
    }

    // The journals that still hold something.
    std::vector<std::string> NonEmptyJournals() const {
        std::vector<std::string> journals;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(StateFolder(), ignored)) {
            if (entry.path().filename().string().rfind("journal-", 0) == 0 &&
                std::filesystem::file_size(entry.path()) > 0) {
                journals.push_back(entry.path());
            }
        }
        return journals;
    }

    std::string Recover() const {
        ChildProcess recover(REWRITE_CHILD, {"recover"}, Environment());
        recover.Wait();
        EXPECT_EQ(recover.ExitCode(), 0) << recover.Output();
        return recover.Output();
    }

    TempFolder folder_;
    std::vector<TestFile> files_;
};

struct KillPointCase {
    const char* label;
    int groupBytes; // 0: the program's own limit, so one group
    int streamFrom; // 0: the program's own, so every file is held whole
};

class KillPointTest : public CrashTest, public testing::WithParamInterface<KillPointCase> {};

// Killed at step N of the file layer (a read, a write, a reservation, a cut, a flush, a
// journal write), for every N of the pass; then a start rolls back.
TEST_P(KillPointTest, EveryFileEndsOldOrNewWhereverThePassIsKilled) {
    Add("a.txt", TextWithFragments(2500, 700, 'a'));
    Add("b.txt", std::string(300, 'b')); // not found, never written
    Add("c.txt", TextWithFragments(4100, 900, 'c'));
    Add("d.txt", "alt");
    std::vector<std::string> env;
    if (GetParam().groupBytes > 0) {
        env.push_back("WANDELWERK_GROUP_BYTES=" + std::to_string(GetParam().groupBytes));
    }
    if (GetParam().streamFrom > 0) {
        env.push_back("WANDELWERK_STREAM_FROM=" + std::to_string(GetParam().streamFrom));
    }
    int killed = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 1000) << "the pass never ended by itself";
        std::filesystem::remove_all(folder_ / "state");
        WriteOldContents();
        std::vector<std::string> stepEnv = env;
        stepEnv.push_back("WANDELWERK_KILL_AT_STEP=" + std::to_string(step));
        ChildProcess child(REWRITE_CHILD, ReplaceArgs(), Environment(stepEnv));
        child.Wait();
        if (!child.Signaled()) {
            ASSERT_EQ(child.ExitCode(), 0) << child.Output();
            EXPECT_NE(child.Output().find("summary: Es wurden 3 dateien überarbeitet"),
                      std::string::npos);
            for (const TestFile& file : files_) {
                EXPECT_EQ(ReadBytes(file.path), Replaced(file.old)) << file.path;
            }
            break;
        }
        ASSERT_EQ(child.Signal(), SIGKILL) << child.Output();
        ++killed;
        Recover();
        ASSERT_EQ(OldOrNew(), "") << "killed at step " << step;
        EXPECT_EQ(ReadBytes(files_[1].path), files_[1].old);
        EXPECT_TRUE(NonEmptyJournals().empty()) << "killed at step " << step;
    }
    EXPECT_GT(killed, 20);
}

INSTANTIATE_TEST_SUITE_P(Groups, KillPointTest,
                         testing::Values(KillPointCase{"OneGroup", 0, 0},
                                         KillPointCase{"GroupOfEachFile", 1, 0},
                                         KillPointCase{"EveryFileStreamed", 0, 1}),
                         [](const auto& info) { return info.param.label; });

TEST_F(CrashTest, KilledAtRandomMomentsOnLargeFiles) {
    for (int i = 0; i < 3; ++i) {
        Add("large" + std::to_string(i), TextWithFragments(24u << 20, 1u << 20, 'x'));
    }
    WriteOldContents();
    const auto start = std::chrono::steady_clock::now();
    {
        ChildProcess whole(REWRITE_CHILD, ReplaceArgs(), Environment());
        whole.Wait();
        ASSERT_EQ(whole.ExitCode(), 0) << whole.Output();
    }
    const auto duration = std::chrono::steady_clock::now() - start;
    std::mt19937 random(20261224);
    for (int run = 0; run < 5; ++run) {
        WriteOldContents();
        ChildProcess child(REWRITE_CHILD, ReplaceArgs(), Environment());
        std::this_thread::sleep_for(duration * std::uniform_real_distribution<>(0.2, 1.0)(random));
        ::kill(child.Pid(), SIGKILL);
        child.Wait();
        Recover();
        EXPECT_EQ(OldOrNew(), "") << "run " << run;
        EXPECT_TRUE(NonEmptyJournals().empty());
    }
}

class EndRequestTest : public CrashTest, public testing::WithParamInterface<int> {};

// The file being written when the request arrives is completed, no later file is touched, the
// journal is cleared and the program ends as the signal ends it.
TEST_P(EndRequestTest, FinishesTheFileBeingWrittenAndEndsAsTheSignalDoes) {
    const int signalNumber = GetParam();
    const TestFile first = Add("first.txt", TextWithFragments(5'000'000, 100'000, 'f'));
    const TestFile second = Add("second.txt", TextWithFragments(5'000'000, 100'000, 's'));
    WriteOldContents();
    ChildProcess child(REWRITE_CHILD, ReplaceArgs(), Environment({"WANDELWERK_ANNOUNCE_WRITES=1"}));
    ASSERT_EQ(child.ReadLine(), "writing");
    ::kill(child.Pid(), signalNumber);
    child.Wait();
    EXPECT_EQ(child.Signal(), signalNumber) << child.Output();
    EXPECT_TRUE(ReadBytes(first.path) == Replaced(first.old));
    EXPECT_TRUE(ReadBytes(second.path) == second.old);
    EXPECT_TRUE(NonEmptyJournals().empty());
    EXPECT_EQ(Recover(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndRequestTest, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(CrashTest, RequestToEndWhileIdleEndsAtOnce) {
    ChildProcess child(REWRITE_CHILD, {"idle"}, Environment());
    ASSERT_EQ(child.ReadLine(), "ready");
    ::kill(child.Pid(), SIGTERM);
    child.Wait();
    EXPECT_EQ(child.Signal(), SIGTERM);
}

struct DisplayLossCase {
    const char* label;
    bool writing;
};

class DisplayLossTest : public CrashTest, public testing::WithParamInterface<DisplayLossCase> {};

// The X server goes away (the session ends, a remote display drops): the program ends with
// the toolkit's status instead of crashing, and a file it was writing is completed.
TEST_P(DisplayLossTest, EndsWithoutACrashAndLeavesNoFileTorn) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "no Xvfb";
    }
    ChildProcess server("/usr/bin/Xvfb",
                        {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
    const std::string display = ":" + server.ReadLine();
    ASSERT_NE(display, ":");
    const std::vector<std::string> env =
        Environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "WANDELWERK_ANNOUNCE_WRITES=1"});
    std::unique_ptr<ChildProcess> program;
    if (GetParam().writing) {
        Add("first.txt", TextWithFragments(30'000'000, 100'000, 'f'));
        Add("second.txt", TextWithFragments(30'000'000, 100'000, 's'));
        WriteOldContents();
        program = std::make_unique<ChildProcess>(REWRITE_CHILD, ReplaceArgs(), env);
        ASSERT_EQ(program->ReadLine(), "writing");
    } else {
        program =
            std::make_unique<ChildProcess>(REWRITE_CHILD, std::vector<std::string>{"idle"}, env);
        ASSERT_EQ(program->ReadLine(), "ready");
    }
    ::kill(server.Pid(), SIGKILL);
    server.Wait();
    program->Wait();
    EXPECT_FALSE(program->Signaled()) << "ended by signal " << program->Signal();
    EXPECT_EQ(program->ExitCode(), 1);
    EXPECT_EQ(OldOrNew(), "");
    if (GetParam().writing) {
        EXPECT_TRUE(ReadBytes(files_[0].path) == Replaced(files_[0].old));
    }
    EXPECT_TRUE(NonEmptyJournals().empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, DisplayLossTest,
                         testing::Values(DisplayLossCase{"WhileIdle", false},
                                         DisplayLossCase{"WhileWriting", true}),
                         [](const auto& info) { return info.param.label; });

// A second start while the first program is in the middle of a file leaves that program's
// journal and file alone.
TEST_F(CrashTest, AStartLeavesTheJournalOfARunningProgramAlone) {
    const TestFile file = Add("shared.txt", TextWithFragments(400'000, 100, 'z'));
    WriteOldContents();
    ChildProcess running(REWRITE_CHILD, ReplaceArgs(),
                         Environment({"WANDELWERK_STOP_WHEN_WRITING=1"}));
    ASSERT_EQ(running.ReadLine(), "writing");
    ASSERT_TRUE(running.WaitUntilStopped());
    const std::string halfWritten = ReadBytes(file.path);
    ASSERT_TRUE(halfWritten != file.old);
    ASSERT_EQ(NonEmptyJournals().size(), 1u);

    EXPECT_EQ(Recover(), "");
    EXPECT_TRUE(ReadBytes(file.path) == halfWritten);
    EXPECT_EQ(NonEmptyJournals().size(), 1u);

    ::kill(running.Pid(), SIGCONT);
    running.Wait();
    EXPECT_EQ(running.ExitCode(), 0) << running.Output();
    EXPECT_TRUE(ReadBytes(file.path) == Replaced(file.old));
    EXPECT_TRUE(NonEmptyJournals().empty());
}

// Once "Es wurden N dateien überarbeitet" shows, the records are done: a start after the
// program was killed right then leaves alone a file that the user edited since.
TEST_F(CrashTest, AStartAfterTheSuccessReportLeavesLaterEditsAlone) {
    const TestFile file = Add("bericht.txt", TextWithFragments(20'000, 100, 'r'));
    WriteOldContents();
    ChildProcess program(REWRITE_CHILD, ReplaceArgs(),
                         Environment({"WANDELWERK_STOP_AFTER_SUMMARY=1"}));
    ASSERT_EQ(program.ReadLine(), "summary: Es wurden 1 dateien überarbeitet");
    ASSERT_TRUE(program.WaitUntilStopped());
    WriteBytes(file.path, Replaced(file.old) + "vom Benutzer ergänzt\n");
    ::kill(program.Pid(), SIGKILL);
    program.Wait();
    EXPECT_EQ(Recover(), "");
    EXPECT_EQ(ReadBytes(file.path), Replaced(file.old) + "vom Benutzer ergänzt\n");
}

// What takes a torn file's name after the crash.
enum class Takeover { Removed, NewFileWithItsNumber, LinkToAnotherFile, LinkToTheFileMoved };

struct TakeoverCase {
    const char* label;
    Takeover takeover;
};

void PrintTo(const TakeoverCase& c, std::ostream* out) {
    *out << c.label;
}

class TakeoverTest : public CrashTest, public testing::WithParamInterface<TakeoverCase> {
protected:
    // Makes a file with content that gets the given inode number, as ext4 hands a freed
    // number out again; "" when the file system gave it to none of a few hundred new files.
    std::string NewFileWithNumber(ino_t inode, const std::string& content) const {
        std::vector<std::string> made;
        std::string found;
        for (int i = 0; i < 300 && found.empty(); ++i) {
            const std::string name = folder_ / ("neu-" + std::to_string(i));
            WriteBytes(name, content);
            struct stat status {};
            EXPECT_EQ(::stat(name.c_str(), &status), 0);
            (status.st_ino == inode ? found : made.emplace_back()) = name;
        }
        for (const std::string& name : made) {
            ::unlink(name.c_str());
        }
        return found;
    }
};

// The pass is killed in the second of three files; then that file's name leads to nothing,
// to a new file that got its inode number, or is a link. The next start writes into no file:
// whatever the name leads to keeps its bytes, the original is saved beside the journal, and
// the user is told both names.
TEST_P(TakeoverTest, TheOriginalIsSavedAndNoOtherFileIsWritten) {
    Add("f1.txt", "alt");
    const TestFile torn = Add("f2.txt", TextWithFragments(20'000, 100, 'z'));
    Add("f3.txt", "alt und alt");
    WriteOldContents();
    struct stat status {};
    ASSERT_EQ(::stat(torn.path.c_str(), &status), 0);
    ChildProcess pass(REWRITE_CHILD, ReplaceArgs(), Environment({"WANDELWERK_STOP_AT_CHUNK=5"}));
    ASSERT_TRUE(pass.WaitUntilStopped());
    ::kill(pass.Pid(), SIGKILL);
    pass.Wait();
    const std::string tornBytes = ReadBytes(torn.path);
    ASSERT_TRUE(tornBytes != torn.old && tornBytes != Replaced(torn.old));

    const std::string otherBytes = "fremde Bytes";
    std::string reached; // the file that the name leads to now, if any
    if (GetParam().takeover != Takeover::LinkToTheFileMoved) {
        ASSERT_EQ(::unlink(torn.path.c_str()), 0);
    }
    switch (GetParam().takeover) {
    case Takeover::Removed:
        break;
    case Takeover::NewFileWithItsNumber:
        reached = NewFileWithNumber(status.st_ino, otherBytes);
        if (reached.empty()) {
            GTEST_SKIP() << "the file system gave the inode number to no new file";
        }
        ASSERT_EQ(::rename(reached.c_str(), torn.path.c_str()), 0);
        reached = torn.path;
        break;
    case Takeover::LinkToAnotherFile:
        reached = folder_ / "andere.txt";
        WriteBytes(reached, otherBytes);
        std::filesystem::create_symlink(reached, torn.path);
        break;
    case Takeover::LinkToTheFileMoved:
        // The torn file itself, under another name: the name the user gave is a link now.
        reached = folder_ / "verschoben.txt";
        ASSERT_EQ(::rename(torn.path.c_str(), reached.c_str()), 0);
        std::filesystem::create_symlink(reached, torn.path);
        break;
    }
    const std::string before = reached.empty() ? "" : ReadBytes(reached);

    const std::string told = Recover();
    const std::string savedAs = "»" + torn.path + "« → »";
    const std::size_t named = told.find(savedAs + StateFolder() + "/gerettet-");
    ASSERT_NE(named, std::string::npos) << told;
    const std::size_t copyAt = named + savedAs.size();
    const std::string copy = told.substr(copyAt, told.find("«", copyAt) - copyAt);
    EXPECT_TRUE(ReadBytes(copy) == torn.old) << copy;
    if (!reached.empty()) {
        EXPECT_TRUE(ReadBytes(reached) == before) << reached << " was written";
    }
    EXPECT_EQ(told.find("haben wieder ihren alten Inhalt:\n»" + torn.path), std::string::npos)
        << told;
    for (const TestFile& file : {files_[0], files_[2]}) {
        const std::string now = ReadBytes(file.path);
        EXPECT_TRUE(now == file.old || now == Replaced(file.old)) << file.path;
    }
    EXPECT_TRUE(NonEmptyJournals().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, TakeoverTest,
    testing::Values(TakeoverCase{"Removed", Takeover::Removed},
                    TakeoverCase{"NewFileWithItsNumber", Takeover::NewFileWithItsNumber},
                    TakeoverCase{"LinkToAnotherFile", Takeover::LinkToAnotherFile},
                    TakeoverCase{"LinkToTheFileMoved", Takeover::LinkToTheFileMoved}),
    [](const auto& info) { return info.param.label; });

// Every write fails from the file's third chunk on, the restore's too: the error says that the
// file is damaged and where its old content is, and the next start puts it back.
TEST_F(CrashTest, FailedRestoreIsReportedAndRolledBackAtTheNextStart) {
    const TestFile file = Add("broken.txt", TextWithFragments(10'000, 100, 'b'));
    WriteOldContents();
    // Three writes journal the original; the file's own chunks follow.
    ChildProcess child(REWRITE_CHILD, ReplaceArgs(),
                       Environment({"WANDELWERK_FAIL_WRITES_FROM=6"}));
    child.Wait();
    EXPECT_EQ(child.ExitCode(), 3);
    EXPECT_NE(child.Output().find("error 5: Die Datei »" + file.path + "« ist beschädigt"),
              std::string::npos)
        << child.Output();
    EXPECT_NE(child.Output().find("liegt im Journal »" + StateFolder() + "/journal-"),
              std::string::npos);
    const std::string torn = ReadBytes(file.path);
    EXPECT_TRUE(torn != file.old && torn != Replaced(file.old));
    ASSERT_EQ(NonEmptyJournals().size(), 1u);

    const std::string told = Recover();
    EXPECT_NE(told.find("Diese Dateien haben wieder ihren alten Inhalt:\n»" + file.path + "«"),
              std::string::npos)
        << told;
    EXPECT_TRUE(ReadBytes(file.path) == file.old);
    EXPECT_TRUE(NonEmptyJournals().empty());
}

// One write of the file fails, and the pass puts the file back; killed at every step, the
// user learns that the file went back whenever the pass had begun to overwrite it and the file
// ends old: from the pass's error, or, when the pass was killed before it, from the next start.
TEST_F(CrashTest, AFilePutBackByAKilledPassIsToldAtTheNextStart) {
    const TestFile file = Add("broken.txt", TextWithFragments(10'000, 100, 'b'));
    int killedWhileWriting = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 1000) << "the pass never ended by itself";
        std::filesystem::remove_all(folder_ / "state");
        WriteOldContents();
        // Three writes journal the original; the file's own chunks follow.
        ChildProcess child(REWRITE_CHILD, ReplaceArgs(),
                           Environment({"WANDELWERK_FAIL_WRITE=6", "WANDELWERK_ANNOUNCE_WRITES=1",
                                        "WANDELWERK_KILL_AT_STEP=" + std::to_string(step)}));
        child.Wait();
        if (!child.Signaled()) {
            EXPECT_NE(child.Output().find("error 5: "), std::string::npos) << child.Output();
            EXPECT_TRUE(ReadBytes(file.path) == file.old);
            break;
        }
        const std::string told = Recover();
        ASSERT_EQ(OldOrNew(), "") << "killed at step " << step;
        if (child.Output().find("writing") != std::string::npos &&
            child.Output().find("error ") == std::string::npos &&
            ReadBytes(file.path) == file.old) {
            ++killedWhileWriting;
            EXPECT_NE(
                told.find("Diese Dateien haben wieder ihren alten Inhalt:\n»" + file.path + "«"),
                std::string::npos)
                << "killed at step " << step << ": " << told;
        }
        EXPECT_TRUE(NonEmptyJournals().empty()) << "killed at step " << step;
    }
    EXPECT_GT(killedWhileWriting, 5);
}

// A start that rolls back a torn file is killed at every step of its roll-back: the next start
// leaves the file whole and names it whenever it is not as the crash left it.
TEST_F(CrashTest, ARollBackKilledAtEveryStepIsToldByTheNextStart) {
    const TestFile file = Add("broken.txt", TextWithFragments(10'000, 100, 'b'));
    int killed = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 1000) << "the roll-back never ended by itself";
        std::filesystem::remove_all(folder_ / "state");
        WriteOldContents();
        // Every write fails from the file's third chunk on, the restore's too: torn.
        ChildProcess pass(REWRITE_CHILD, ReplaceArgs(),
                          Environment({"WANDELWERK_FAIL_WRITES_FROM=6"}));
        pass.Wait();
        const std::string torn = ReadBytes(file.path);
        ASSERT_TRUE(torn != file.old && torn != Replaced(file.old)) << pass.Output();
        ChildProcess start(
            REWRITE_CHILD, {"recover"},
            Environment({"WANDELWERK_KILL_RECOVERY_AT_STEP=" + std::to_string(step)}));
        start.Wait();
        if (!start.Signaled()) {
            EXPECT_NE(start.Output().find("»" + file.path + "«"), std::string::npos);
            EXPECT_TRUE(ReadBytes(file.path) == file.old);
            break;
        }
        ++killed;
        const std::string told = Recover();
        ASSERT_EQ(OldOrNew(), "") << "killed at step " << step;
        EXPECT_NE(told.find("»" + file.path + "«"), std::string::npos)
            << "killed at step " << step << ": " << told;
        EXPECT_TRUE(NonEmptyJournals().empty()) << "killed at step " << step;
    }
    EXPECT_GT(killed, 5);
}

// The state folder cannot be made: the command ends with an error that names the folder, and
// the file is untouched, even for root.
TEST_F(CrashTest, UnwritableStateFolderLeavesTheFileUntouched) {
    const TestFile file = Add("f.txt", "alt und alt");
    WriteOldContents();
    WriteBytes(folder_ / "plain-file", "");
    ChildProcess child(REWRITE_CHILD, ReplaceArgs(),
                       Environment({"XDG_STATE_HOME=" + folder_ / "plain-file/state"}));
    child.Wait();
    EXPECT_EQ(child.ExitCode(), 3) << child.Output();
    EXPECT_NE(child.Output().find("Das Journal im Ordner »" +
                                  folder_ / "plain-file/state/wandelwerk" +
                                  "« lässt sich nicht schreiben"),
              std::string::npos)
        << child.Output();
    EXPECT_NE(child.Output().find("die Datei »" + file.path + "« wurde nicht überschrieben"),
              std::string::npos);
    EXPECT_EQ(ReadBytes(file.path), file.old);
}

} // namespace
