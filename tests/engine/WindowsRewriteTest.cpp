// The crash-safe rewrite on Windows: a program killed in the middle of an overwrite, and what
// the next start does with the journal it left in %LOCALAPPDATA%.
#include "engine/Journal.h"
#include "engine/Recovery.h"
#include "engine/ReplacePass.h"
#include "engine/Rewrite.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/engine/FixedTexts.h"
#include "tests/support/FileChecks.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const char* const ChildSwitch = "--killed-while-overwriting";
const char* const StreamingChildSwitch = "--killed-while-streaming";
const char* const WriterSwitch = "--open-for-writing";
const char* const ReaderSwitch = "--open-for-reading";
// 16 + 5000 = 5016 bytes here against 6016 in Replaced, with a different filler letter, so a file
// torn between the two equals neither.
const FileContent Original = "der alte Inhalt\n" + std::string(5000, 'a');
const FileContent Replaced = "der neue Inhalt\n" + std::string(6000, 'n');

// In the child: journals the file, overwrites two chunks of it and dies there, as a crash or
// a killed process would end it. Streamed, the content is made from the journaled original
// block by block.
int OverwriteAndDie(const std::string& name, bool streamed) {
    if (streamed) {
        ProgramRewriteGroup().SetStreamingFrom(1);
    }
    static sys::FileSeam seam;
    // Counted from when the overwrite begins: the reservation, (streamed: the first read of
    // the journal,) then two chunks of a record and a write each.
    seam.killAtStep = streamed ? 7 : 6;
    testsupport::FixedTexts sink(Original, Replaced,
                                 [](const std::string&) { sys::ActiveFileSeam = &seam; });
    ReplaceInFiles({name}, sink);
    return 3; // not killed
}

const char* const ReplaceSwitch = "--replace";
constexpr DWORD Refused = 4;

// Rewrites the file as one pass does; the error it ends with, or "".
std::string ReplaceOnce(const std::string& name) {
    try {
        testsupport::FixedTexts sink(Original, Replaced);
        ReplaceInFiles({name}, sink);
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// In the child: another program's pass over the file.
int ReplaceAsAnotherProgram(const std::string& name) {
    const std::string error = ReplaceOnce(name);
    CloseJournal();
    return error.empty()                                              ? 0
           : error.find("steht noch im Journal") != std::string::npos ? Refused
                                                                      : 5;
}

// In the child, as another program: opens the file for writing (or only reading), letting
// others read and write it, and returns 0 or the open's error.
int OpenAsAnotherProgram(const std::string& name, bool writing) {
    const HANDLE handle = ::CreateFileA(
        name.c_str(), GENERIC_READ | (writing ? GENERIC_WRITE : DWORD{0}),
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return static_cast<int>(::GetLastError());
    }
    ::CloseHandle(handle);
    return 0;
}

std::function<void()> OnPump;
void Pump() {
    if (OnPump) {
        OnPump();
    }
}

// Each case has a state folder of its own in the temporary folder.
class WindowsRewriteTest : public testing::Test {
protected:
    void SetUp() override {
        // The value is copied before the variable changes. An unset variable becomes an empty
        // string, and _putenv_s with an empty value removes the variable, so TearDown restores
        // that state too.
        const char* saved = std::getenv("LOCALAPPDATA");
        saved_ = saved != nullptr ? saved : "";
        ::_putenv_s("LOCALAPPDATA", folder_.Path().c_str());
    }
    void TearDown() override { ::_putenv_s("LOCALAPPDATA", saved_.c_str()); }

    // A name as Windows gives it, with backslashes only.
    std::string NameIn(const std::string& file) const { return folder_.Path() + "\\" + file; }

    // What the user reads names every file as Windows writes it: no forward slash anywhere,
    // and the saved copy in the state folder under the given prefix.
    void ExpectWindowsNames(const RecoveryReport& report, const std::string& savedAs) const {
        const std::string message = RecoveryMessage(report).Text();
        EXPECT_EQ(message.find('/'), std::string::npos) << message;
        EXPECT_NE(message.find(NameIn("Wandelwerk\\" + savedAs)), std::string::npos) << message;
    }

    // Starts this same test program again with two arguments, which main takes as the order to run
    // OverwriteAndDie, then waits for it to end and returns its exit code.
    static DWORD RunChild(const std::string& name, const char* which = ChildSwitch) {
        char program[MAX_PATH];
        ::GetModuleFileNameA(nullptr, program, sizeof program);
        std::string command = "\"" + std::string(program) + "\" " + which + " \"" + name + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The null environment lets the child inherit LOCALAPPDATA from SetUp, so its journal
        // lands where the parent looks for it.
        if (!::CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process)) {
            // Differs from both 9 and 3, so a child that did not start cannot pass for a killed
            // one.
            return ~DWORD{0};
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    }

    // Replaces Original by Replaced in the one file, running onPump at every pump of its
    // overwrite, and closes the journal.
    static void ReplaceWithPump(const std::string& name, std::function<void()> onPump) {
        OnPump = std::move(onPump);
        SetMessagePump(Pump);
        testsupport::FixedTexts sink(Original, Replaced);
        ReplaceInFiles({name}, sink);
        SetMessagePump(nullptr);
        OnPump = {};
        CloseJournal();
    }

    // The iterator throws if the folder does not exist, so call this once a journal has been made.
    std::vector<std::string> Journals() const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder_.Path() + "\\Wandelwerk")) {
            // Recovery puts saved contents into the same folder, so files are picked by extension.
            if (entry.path().extension() == ".wwj") {
                names.push_back(entry.path().string());
            }
        }
        return names;
    }

    TempFolder folder_;
    std::string saved_;
};

TEST_F(WindowsRewriteTest, AGroupIsRewrittenAndItsJournalRecordsGo) {
    const std::string one = NameIn("eins.txt"), two = NameIn("zwei.txt");
    WriteBytes(one, Original);
    WriteBytes(two, Original);
    std::string journal; // as the first overwrite begins
    testsupport::FixedTexts sink(Original, Replaced, [&](const std::string&) {
        if (journal.empty()) {
            journal = JournalPath();
        }
    });
    ReplaceInFiles({one, two}, sink);
    EXPECT_EQ(journal.rfind(NameIn("Wandelwerk\\journal-"), 0), 0u) << journal;
    EXPECT_EQ(sink.rewriting, (std::vector<std::string>{one, two}));
    EXPECT_FALSE(RewriteInProgress());
    EXPECT_TRUE(ReadBytes(one) == Replaced);
    EXPECT_TRUE(ReadBytes(two) == Replaced);
    EXPECT_TRUE(RecoverLeftoverJournals().Empty());
    EndRecovery();
    CloseJournal();
    // The journal's folder goes with it, empty.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "\\Wandelwerk"));
}

// While a file is rewritten, another program that opens it for writing fails with a sharing
// violation, at the first chunk and at the last; one that only reads gets in. Once the group
// has ended, a writer gets in again.
TEST_F(WindowsRewriteTest, AnotherWritersOpenFailsWithASharingViolationDuringTheRewrite) {
    const std::string name = NameIn("geteilt.txt");
    WriteBytes(name, Original);
    const int chunks = static_cast<int>((Replaced.size() + WriteChunkSize - 1) / WriteChunkSize);
    std::vector<DWORD> writers, readers;
    int pumps = 0;
    ReplaceWithPump(name, [&] {
        if (++pumps == 1 || pumps == chunks) {
            writers.push_back(RunChild(name, WriterSwitch));
            readers.push_back(RunChild(name, ReaderSwitch));
        }
    });
    EXPECT_EQ(writers, (std::vector<DWORD>{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION}));
    EXPECT_EQ(readers, (std::vector<DWORD>{0, 0}));
    EXPECT_TRUE(ReadBytes(name) == Replaced);
    EXPECT_EQ(RunChild(name, WriterSwitch), 0u);
}

// Where another program holds the file open for writing already, no guard can be had: the
// rewrite goes on with its checks, and a writer's open is not refused.
TEST_F(WindowsRewriteTest, AFileAnotherProgramWritesIsRewrittenWithItsChecks) {
    const std::string name = NameIn("offen.txt");
    WriteBytes(name, Original);
    const HANDLE other = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::vector<DWORD> writers;
    ReplaceWithPump(name, [&] {
        if (writers.empty()) {
            writers.push_back(RunChild(name, WriterSwitch));
        }
    });
    ::CloseHandle(other);
    EXPECT_EQ(writers, std::vector<DWORD>{0});
    EXPECT_TRUE(ReadBytes(name) == Replaced);
}

class WindowsKilledRewriteTest : public WindowsRewriteTest,
                                 public testing::WithParamInterface<const char*> {};

TEST_P(WindowsKilledRewriteTest, TheNextStartPutsBackAFileTornByAKilledProgram) {
    const std::string name = NameIn("datei.txt");
    WriteBytes(name, Original);
    EXPECT_EQ(RunChild(name, GetParam()), 9u);
    const FileContent torn = ReadBytes(name);
    EXPECT_TRUE(torn != Original && torn != Replaced) << "the child was not killed mid-write";
    ASSERT_EQ(Journals().size(), 1u);

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{name});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_TRUE(ReadBytes(name) == Original);
    ASSERT_EQ(report.found.size(), 1u);
    EXPECT_TRUE(ReadBytes(report.found[0].second) == torn);
    ExpectWindowsNames(report, "gefunden-");
    EndRecovery();
    EXPECT_TRUE(Journals().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowsKilledRewriteTest,
                         testing::Values(ChildSwitch, StreamingChildSwitch), [](const auto& info) {
                             // GoogleTest allows no dashes in a test name, so the switch itself
                             // cannot serve as one.
                             return std::string(info.param) == ChildSwitch ? "Whole" : "Streamed";
                         });

// A file that a killed program's journal names is refused by a pass, of this program or of
// another, until the start that rolled it back has told the user and removed the journal, so
// that no roll-back undoes a rewrite reported as done; the journal stays readable for the
// other program while this one holds it.
TEST_F(WindowsRewriteTest, AFileThatAJournalNamesIsRefusedUntilItIsRolledBackAndTold) {
    const std::string name = NameIn("datei.txt");
    WriteBytes(name, Original);
    EXPECT_EQ(RunChild(name), 9u);
    const FileContent torn = ReadBytes(name);
    ASSERT_EQ(Journals().size(), 1u);
    const std::string journal = Journals().front();

    const std::string error = ReplaceOnce(name);
    EXPECT_NE(error.find("»" + name + "« steht noch im Journal »" + journal + "«"),
              std::string::npos)
        << error;
    EXPECT_TRUE(ReadBytes(name) == torn);

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_EQ(report.restored, std::vector<std::string>{name});
    EXPECT_EQ(RunChild(name, ReplaceSwitch), Refused);
    EXPECT_TRUE(ReadBytes(name) == Original);
    EndRecovery();
    EXPECT_EQ(RunChild(name, ReplaceSwitch), 0u);
    EXPECT_TRUE(ReadBytes(name) == Replaced);
    CloseJournal();
}

TEST_F(WindowsRewriteTest, AnOriginalWhoseFileIsGoneIsSavedBesideTheJournal) {
    const std::string name = NameIn("weg.txt");
    WriteBytes(name, Original);
    EXPECT_EQ(RunChild(name), 9u);
    std::filesystem::remove(name);

    const RecoveryReport report = RecoverLeftoverJournals();
    EXPECT_TRUE(report.failed.empty()) << report.failed.front().second;
    ASSERT_EQ(report.saved.size(), 1u);
    EXPECT_EQ(report.saved[0].first, name);
    EXPECT_TRUE(ReadBytes(report.saved[0].second) == Original);
    EXPECT_EQ(std::filesystem::path(report.saved[0].second).parent_path(),
              std::filesystem::path(folder_.Path() + "\\Wandelwerk"));
    EXPECT_FALSE(std::filesystem::exists(name));
    ExpectWindowsNames(report, "gerettet-");
    EndRecovery();
}

TEST_F(WindowsRewriteTest, AJournalThatCannotBeReadIsKeptAsideUnderAWindowsName) {
    std::filesystem::create_directory(NameIn("Wandelwerk"));
    WriteBytes(NameIn("Wandelwerk\\journal-1-0.wwj"), "kein Journal");

    const RecoveryReport report = RecoverLeftoverJournals();
    ASSERT_EQ(report.keptAside.size(), 1u);
    EXPECT_EQ(report.keptAside[0].second, NameIn("Wandelwerk\\beiseite-journal-1-0.wwj"));
    ExpectWindowsNames(report, "beiseite-");
    EndRecovery();
}

// A journal that Windows refuses to make fails the rewrite with Windows' own number, told as
// a Windows error, under the journal's message; the file stays as it was.
TEST_F(WindowsRewriteTest, AJournalWindowsRefusesCarriesWindowsNumber) {
    const std::string name = NameIn("eins.txt");
    WriteBytes(name, Original);
    // A name Windows refuses (ERROR_INVALID_NAME) for the folder of the journal's folder.
    ::_putenv_s("LOCALAPPDATA", NameIn("a<b").c_str());
    try {
        testsupport::FixedTexts sink(Original, Replaced);
        ReplaceInFiles({name}, sink);
        ADD_FAILURE() << "rewritten without a journal";
    } catch (const sys::InOutError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Das Journal im Ordner", 0), 0u) << message;
        EXPECT_EQ(error.Numbering(), sys::ErrorNumbering::WindowsError)
            << error.Number() << ": " << message;
    }
    EXPECT_TRUE(ReadBytes(name) == Original);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 &&
        (std::string(argv[1]) == ChildSwitch || std::string(argv[1]) == StreamingChildSwitch)) {
        return OverwriteAndDie(argv[2], std::string(argv[1]) == StreamingChildSwitch);
    }
    if (argc == 3 && std::string(argv[1]) == ReplaceSwitch) {
        return ReplaceAsAnotherProgram(argv[2]);
    }
    if (argc == 3 &&
        (std::string(argv[1]) == WriterSwitch || std::string(argv[1]) == ReaderSwitch)) {
        return OpenAsAnotherProgram(argv[2], std::string(argv[1]) == WriterSwitch);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
