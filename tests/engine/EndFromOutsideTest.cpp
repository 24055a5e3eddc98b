// The real program, as a process of its own, ended or limited from outside: a request to end
// that arrives while the pass writes any file, the last file of the last group included, and a
// file-size limit (RLIMIT_FSIZE) that the pass runs into.
#include "tests/engine/RewriteChild.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const std::string Fragment = "alt";

std::vector<std::string> NonEmptyJournals(const std::string& folder) {
    std::vector<std::string> journals;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().rfind("journal-", 0) == 0 &&
            std::filesystem::file_size(entry.path()) > 0) {
            journals.push_back(entry.path());
        }
    }
    return journals;
}

struct EndRequestCase {
    const char* label;
    int groupBytes; // 0: the program's own limit, so one group
    int stopAtChunk;
    int signalNumber;
    bool firstNew;
    bool secondNew;
};

void PrintTo(const EndRequestCase& c, std::ostream* out) {
    *out << c.label;
}

class EndRequestMomentTest : public testing::TestWithParam<EndRequestCase> {
protected:
    TempFolder folder_;
};

// first.txt is written as chunks 1 and 2, second.txt as chunks 3 to 5. The program is paused
// after the given chunk and asked to end: the file being written is completed, no later file
// is touched, and the program ends as the signal ends it, also when no file comes after.
TEST_P(EndRequestMomentTest, EndsAsTheSignalDoesOnceTheFileIsWhole) {
    const EndRequestCase& c = GetParam();
    const std::string replacement = "neu!";
    const std::string first = testsupport::TextWithFragments(1500, 500, 'f', 166);
    const std::string second = testsupport::TextWithFragments(2500, 500, 's', 166);
    const std::string firstPath = folder_.Write("first.txt", first);
    const std::string secondPath = folder_.Write("second.txt", second);
    std::vector<std::string> env{"WANDELWERK_STOP_AT_CHUNK=" + std::to_string(c.stopAtChunk)};
    if (c.groupBytes > 0) {
        env.push_back("WANDELWERK_GROUP_BYTES=" + std::to_string(c.groupBytes));
    }
    ChildProcess child(REWRITE_CHILD, {"replace", Fragment, replacement, firstPath, secondPath},
                       testsupport::ProgramEnvironment(folder_, env));
    ASSERT_EQ(child.ReadLine(), "writing");
    ASSERT_TRUE(child.WaitUntilStopped());
    ::kill(child.Pid(), c.signalNumber);
    ::kill(child.Pid(), SIGCONT);
    child.Wait();
    EXPECT_EQ(child.Signal(), c.signalNumber) << "exit " << child.ExitCode() << child.Output();
    EXPECT_TRUE(ReadBytes(firstPath) ==
                (c.firstNew ? testsupport::Replaced(first, replacement) : first));
    EXPECT_TRUE(ReadBytes(secondPath) ==
                (c.secondNew ? testsupport::Replaced(second, replacement) : second));
    EXPECT_TRUE(NonEmptyJournals(folder_ / "state/wandelwerk").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EndRequestMomentTest,
    testing::Values(EndRequestCase{"FirstGroupOfTwo", 1, 1, SIGTERM, true, false},
                    EndRequestCase{"LastGroupOfTwo", 1, 4, SIGTERM, true, true},
                    EndRequestCase{"LastChunkOfLastGroup", 1, 5, SIGHUP, true, true},
                    EndRequestCase{"LastFileOfTheOnlyGroup", 0, 4, SIGINT, true, true},
                    EndRequestCase{"FirstFileOfTheOnlyGroup", 0, 2, SIGQUIT, true, false}),
    [](const auto& info) { return info.param.label; });

struct SizeLimitCase {
    const char* label;
    bool bench;        // wandelwerk-bench instead of the program
    rlim_t limit;      // bytes any file of the process may reach
    bool journalFails; // the journal reaches the limit before the file does
    int expectedStatus;
};

void PrintTo(const SizeLimitCase& c, std::ostream* out) {
    *out << c.label;
}

class FileSizeLimitTest : public testing::TestWithParam<SizeLimitCase> {
protected:
    TempFolder folder_;
};

// The journal holds the 10,000-byte original plus its record (about 10,130 bytes); the new
// content is 10,700 bytes. A limit between the two stops the file, a lower one the journal:
// either way a German error that says why, the file untouched, no signal.
TEST_P(FileSizeLimitTest, IsAWriteErrorAndLeavesTheFileOld) {
    const SizeLimitCase& c = GetParam();
    const std::string replacement = "neu!!!!!!!";
    std::filesystem::create_directory(folder_ / "files");
    const std::string old = testsupport::TextWithFragments(10'000, 100, 'x', 50);
    const std::string path = folder_.Write("files/limited.txt", old);
    std::vector<std::string> args;
    std::string program = REWRITE_CHILD;
    if (c.bench) {
#ifdef WANDELWERK_BENCH
        program = WANDELWERK_BENCH;
#else
        GTEST_SKIP() << "built without the benchmarks";
#endif
        args = {"replace", folder_ / "files", Fragment, replacement};
    } else {
        args = {"replace", Fragment, replacement, path};
    }
    const rlim_t limit = c.limit;
    ChildProcess child(program, args, testsupport::ProgramEnvironment(folder_), [limit] {
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
    });
    child.Wait();
    EXPECT_FALSE(child.Signaled()) << "ended by signal " << child.Signal();
    EXPECT_EQ(child.ExitCode(), c.expectedStatus) << child.Output();
    const std::string said = child.Output();
    EXPECT_NE(said.find("(Datei zu groß)"), std::string::npos) << said;
    if (c.journalFails) {
        EXPECT_NE(said.find("Das Journal im Ordner »" + folder_ / "state/wandelwerk" +
                            "« lässt sich nicht schreiben"),
                  std::string::npos)
            << said;
    }
    EXPECT_NE(said.find("»" + path + "«"), std::string::npos) << said;
    if (c.bench) {
        EXPECT_EQ(said.rfind("wandelwerk-bench: ", 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "not one line: " << said;
    }
    EXPECT_TRUE(ReadBytes(path) == old);
    EXPECT_TRUE(NonEmptyJournals(folder_ / "state/wandelwerk").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitTest,
    testing::Values(SizeLimitCase{"FileOverTheLimit", false, 10'400, false, 3},
                    SizeLimitCase{"JournalOverTheLimit", false, 5'000, true, 3},
                    SizeLimitCase{"BenchFileOverTheLimit", true, 10'400, false, 1},
                    SizeLimitCase{"BenchJournalOverTheLimit", true, 5'000, true, 1}),
    [](const auto& info) { return info.param.label; });

} // namespace
