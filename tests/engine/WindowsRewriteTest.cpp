// The crash-safe rewrite on Windows: a program killed in the middle of an overwrite, and what
// the next start does with the journal it left in %LOCALAPPDATA%.
#include "engine/Journal.h"
#include "engine/Recovery.h"
#include "engine/Rewrite.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/support/FileChecks.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const char* const ChildSwitch = "--killed-while-overwriting";
const char* const StreamingChildSwitch = "--killed-while-streaming";
const FileContent Original = "der alte Inhalt\n" + std::string(5000, 'a');
const FileContent Replaced = "der neue Inhalt\n" + std::string(6000, 'n');

// In the child: journals the file, overwrites two chunks of it and dies there, as a crash or
// a killed process would end it. Streamed, the content is made from the journaled original
// block by block.
int OverwriteAndDie(const std::string& name, bool streamed) {
    if (streamed) {
        SetRewriteStreamingFrom(1);
    }
    BeginRewritePass();
    AddToRewriteGroup(name, Original, Replaced);
    SealRewriteGroup();
    PrepareGroupFile(0);
    static sys::FileSeam seam;
    // The reservation, (streamed: the first read of the journal,) then two chunks of a record
    // and a write each.
    seam.killAtStep = streamed ? 7 : 6;
    sys::ActiveFileSeam = &seam;
    RewriteGroupFile(0, Original, Replaced);
    return 3; // not killed
}

// Each case has a state folder of its own in the temporary folder.
class WindowsRewriteTest : public testing::Test {
protected:
    void SetUp() override {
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

    static DWORD RunChild(const std::string& name, const char* which = ChildSwitch) {
        char program[MAX_PATH];
        ::GetModuleFileNameA(nullptr, program, sizeof program);
        std::string command = "\"" + std::string(program) + "\" " + which + " \"" + name + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessA(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process)) {
            return ~DWORD{0};
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    }

    std::vector<std::string> Journals() const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder_.Path() + "\\Wandelwerk")) {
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
    BeginRewritePass();
    AddToRewriteGroup(one, Original, Replaced);
    AddToRewriteGroup(two, Original, Replaced);
    SealRewriteGroup();
    EXPECT_EQ(JournalPath().rfind(NameIn("Wandelwerk\\journal-"), 0), 0u) << JournalPath();
    for (int index = 0; index < RewriteGroupSize(); ++index) {
        ASSERT_TRUE(PrepareGroupFile(index));
        RewriteGroupFile(index, Original, Replaced);
    }
    EndRewriteGroup();
    EXPECT_FALSE(RewriteInProgress());
    EXPECT_TRUE(ReadBytes(one) == Replaced);
    EXPECT_TRUE(ReadBytes(two) == Replaced);
    EXPECT_TRUE(RecoverLeftoverJournals().Empty());
    EndRecovery();
    CloseJournal();
    // The journal's folder goes with it, empty.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "\\Wandelwerk"));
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
                             return std::string(info.param) == ChildSwitch ? "Whole" : "Streamed";
                         });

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
        BeginRewritePass();
        AddToRewriteGroup(name, Original, Replaced);
        SealRewriteGroup();
        if (PrepareGroupFile(0)) {
            RewriteGroupFile(0, Original, Replaced);
        }
        EndRewriteGroup();
        ADD_FAILURE() << "rewritten without a journal";
    } catch (const sys::InOutError& error) {
        AbandonRewriteGroup();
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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
