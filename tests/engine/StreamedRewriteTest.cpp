// The rewrite of a file that streams, with the threads beside the window thread: one that
// makes the checksums while the file is read and journaled, and one that makes the new
// content from the journal ahead of the chunks. Whatever fails and wherever, the errors are
// those of a rewrite on one thread, in the same order, and no thread outlives the rewrite.
#include "engine/BlockReplace.h"
#include "engine/Journal.h"
#include "engine/Matching.h"
#include "engine/Recovery.h"
#include "engine/ReplacePass.h"
#include "engine/Rewrite.h"
#include "engine/StreamedChecksums.h"
#include "engine/StreamedReplacement.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/engine/FixedTexts.h"
#include "tests/engine/RewriteChild.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MiB = std::size_t{1} << 20;

std::function<void()> OnPump;
void Pump() {
    if (OnPump) {
        OnPump();
    }
}

// The names of the rewrite's own threads that this process still has.
std::vector<std::string> RewriteThreads() {
    std::vector<std::string> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == StreamedReplacement::ThreadName || name == StreamedChecksums::ThreadName) {
            found.push_back(name);
        }
    }
    return found;
}

// Waits up to 30 s for the rewrite's threads to be gone; those still there then.
std::vector<std::string> RewriteThreadsLeft() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> left = RewriteThreads();
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = RewriteThreads();
    }
    return left;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The error a call ended with, as "number: message", or "".
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
        return "";
    } catch (const sys::InOutError& error) {
        return std::to_string(error.Number()) + ": " + error.what();
    }
}

class StreamedRewriteTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1);
        SetMessagePump(Pump);
        ProgramRewriteGroup().SetStreamingFrom(1);
    }
    void TearDown() override {
        sys::ActiveFileSeam = nullptr;
        OnPump = {};
        SetMessagePump(nullptr);
        ProgramRewriteGroup().SetStreamingFrom(8u << 20);
        // The user has seen the error: the records of the files put back go with the journal.
        RetireToldRollBacks();
        CloseJournal();
        unsetenv("XDG_STATE_HOME");
    }

    // Journals the one file and seals its group, ready for Rewrite.
    static void Gather(const std::string& name) {
        GroupRewrite& group = ProgramRewriteGroup();
        group.BeginPass();
        group.Add(name, "alt", "neu!");
        group.Seal();
        ASSERT_TRUE(group.Prepare(0));
    }

    // Rewrites the file of the sealed group and ends the group as the replace pass does;
    // the error it ends with, or "".
    static std::string RewriteAndEnd() {
        GroupRewrite& group = ProgramRewriteGroup();
        return ErrorOf([&] {
            try {
                group.Rewrite(0, "alt", "neu!");
                group.End();
            } catch (...) {
                std::rethrow_exception(group.Abandon(std::current_exception()));
            }
        });
    }

    static void ExpectNoGroupLeft() {
        EXPECT_FALSE(RewriteInProgress());
        const UndoJournal::State journal = ProgramJournal().CurrentState();
        EXPECT_TRUE(journal == UndoJournal::State::Idle || journal == UndoJournal::State::Closed)
            << "the journal holds an open group";
    }

    TempFolder folder_;
};

// 6.5 MiB: seven blocks read back from the journal, the last one short; "alt" every 97 bytes
// from the sixth on.
constexpr std::size_t OriginalSize = 6 * MiB + MiB / 2;
constexpr std::size_t NewChunks =
    (OriginalSize + ((OriginalSize - 8) / 97 + 1) + WriteChunkSize - 1) / WriteChunkSize;

const std::string& Original() {
    static const std::string text = testsupport::TextWithFragments(OriginalSize, 97, '.', 5);
    return text;
}

// The chunks written before the new content needs the block with that number (from 1): all
// that replacing the blocks before it settles, in whole chunks.
std::size_t ChunksBeforeBlock(int block) {
    BlockReplace replace("alt", "neu!", LeadBytesInForce());
    std::string settled;
    for (int i = 1; i < block; ++i) {
        replace.Feed(Original().data() + static_cast<std::size_t>(i - 1) * MiB, MiB, settled);
    }
    return settled.size() / WriteChunkSize;
}

// The chunks of WriteChunkSize written right after the seam was set up, before anything else.
std::size_t LeadingChunks(sys::FileSeam& seam) {
    std::size_t chunks = 0;
    for (const std::string& call : seam.Calls()) {
        if (call == "write " + std::to_string(WriteChunkSize)) {
            ++chunks;
        } else if (call.rfind("read ", 0) != 0 && call.rfind("reserve ", 0) != 0) {
            break; // the thread's reads of the journal come in between
        }
    }
    return chunks;
}

class JournalReadFailureTest : public StreamedRewriteTest,
                               public testing::WithParamInterface<int> {};

// A read of the journal that fails while the new content is made ahead of the writer is raised
// where the writer needs that block, not before: the chunks made from the blocks before it are
// written first. Then the original goes back and the command ends with that read's error.
TEST_P(JournalReadFailureTest, IsRaisedWhereItsBlockIsNeededAndTheOriginalGoesBack) {
    const int failing = GetParam();
    const std::string name = folder_ / "gross.txt";
    WriteBytes(name, Original());
    Gather(name);
    sys::FileSeam seam;
    seam.failReadsOf = JournalPath();
    seam.failRead = failing;
    seam.failErrno = EIO;
    sys::ActiveFileSeam = &seam;
    const std::string error = RewriteAndEnd();
    sys::ActiveFileSeam = nullptr;
    EXPECT_EQ(error.rfind("5: ", 0), 0u) << error;
    EXPECT_NE(error.find(".wwj"), std::string::npos) << "the journal is not named: " << error;
    EXPECT_EQ(LeadingChunks(seam), ChunksBeforeBlock(failing))
        << "chunks written before the failing read of block " << failing;
    EXPECT_TRUE(ReadBytes(name) == Original());
    EXPECT_EQ(Joined(RewriteThreadsLeft()), "");
    ExpectNoGroupLeft();
}

std::string BlockName(const testing::TestParamInfo<int>& info) {
    return "Block" + std::to_string(info.param);
}

// The first block, one the thread reads while the writer is still at the first, one far
// ahead of it, and the last, short one.
INSTANTIATE_TEST_SUITE_P(Blocks, JournalReadFailureTest, testing::Values(1, 2, 5, 7), BlockName);

struct EndCase {
    const char* label;
    int failWrite;   // the write(2) call that fails, counted from the first chunk (0: none)
    int throwAtPump; // the pump after this chunk raises (0: none)
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.label;
}

class OverwriteEndTest : public StreamedRewriteTest, public testing::WithParamInterface<EndCase> {};

// The overwrite ends by a failure while the thread is a few blocks ahead of it: the failure is
// the one raised, the original goes back, and the thread is gone.
TEST_P(OverwriteEndTest, AFailureWhileTheContentIsMadeAheadPutsTheOriginalBack) {
    const EndCase& c = GetParam();
    const std::string name = folder_ / "gross.txt";
    WriteBytes(name, Original());
    Gather(name);
    sys::FileSeam seam;
    seam.failWrite = c.failWrite;
    seam.failErrno = ENOSPC;
    int pumps = 0;
    OnPump = [&] {
        if (++pumps == c.throwAtPump) {
            throw sys::InOutError(sys::InOutErrorKind::Other, EINTR, "im Pumpen");
        }
    };
    sys::ActiveFileSeam = &seam;
    const std::string error = RewriteAndEnd();
    sys::ActiveFileSeam = nullptr;
    const std::string expected =
        c.failWrite != 0 ? std::to_string(ENOSPC) + ": " : std::to_string(EINTR) + ": im Pumpen";
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_TRUE(ReadBytes(name) == Original());
    EXPECT_EQ(Joined(RewriteThreadsLeft()), "");
    ExpectNoGroupLeft();
}

INSTANTIATE_TEST_SUITE_P(Ends, OverwriteEndTest,
                         testing::Values(EndCase{"WriteFailsAtTheFirstChunk", 1, 0},
                                         EndCase{"WriteFailsWhileTheThreadIsAhead", 1500, 0},
                                         EndCase{"WriteFailsAtTheLastChunk",
                                                 static_cast<int>(NewChunks), 0},
                                         EndCase{"PumpRaisesAtTheFirstChunk", 0, 1},
                                         EndCase{"PumpRaisesWhileTheThreadIsAhead", 0, 2500}),
                         [](const auto& info) { return info.param.label; });

struct AbruptCase {
    const char* label;
    bool completionFails; // every write fails once the end has come
};

void PrintTo(const AbruptCase& c, std::ostream* out) {
    *out << c.label;
}

class AbruptEndTest : public StreamedRewriteTest, public testing::WithParamInterface<AbruptCase> {};

// An end that cannot wait, from inside the pump: the file being written is completed, or when
// that fails stays in the journal for the next start; either way the thread that made its
// content has ended before the program does.
TEST_P(AbruptEndTest, NoThreadOutlivesTheEndAndTheFileEndsOldOrNew) {
    const AbruptCase& c = GetParam();
    const std::string name = folder_ / "gross.txt";
    const std::string report = folder_ / "threads-left.txt";
    WriteBytes(name, Original());
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        sys::FileSeam seam;
        int chunks = 0;
        OnPump = [&] {
            if (++chunks != 300) {
                return;
            }
            if (c.completionFails) {
                seam.failWrite = seam.writeCalls + 1;
                seam.failLaterWrites = true;
                seam.failErrno = EIO;
                sys::ActiveFileSeam = &seam;
            }
            FinishRewriteNow();
            sys::ActiveFileSeam = nullptr;
            WriteBytes(report, Joined(RewriteThreadsLeft()));
            ::_exit(0);
        };
        testsupport::FixedTexts sink("alt", "neu!");
        ReplaceInFiles({name}, sink);
        return "the rewrite ended without its 300th chunk";
    }));
    EXPECT_EQ(ReadBytes(report), "");
    if (c.completionFails) {
        // As the next start finds it.
        const sys::Message told = RecoveryMessage(RecoverLeftoverJournals());
        EndRecovery();
        EXPECT_NE(told.Text(), "");
        EXPECT_TRUE(ReadBytes(name) == Original()) << told.Text();
    } else {
        EXPECT_TRUE(ReadBytes(name) == ReplaceAllFragments(Original(), "alt", "neu!"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, AbruptEndTest,
                         testing::Values(AbruptCase{"Completed", false},
                                         AbruptCase{"CompletionFails", true}),
                         [](const auto& info) { return info.param.label; });

// Files whose reads fill the checksums' batches exactly, or leave one short, or fit in one
// read: each comes out exactly as the replacement of its whole content.
TEST_F(StreamedRewriteTest, TheChecksumsBesideTheReadsMatchTheNewContent) {
    const std::string name = folder_ / "datei.txt";
    const std::size_t batch = StreamedChecksums::Pieces * ReadBlockSize;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{2}, ReadBlockSize - 1, batch, batch + 1, 3 * batch + 7}) {
        // An occurrence across every read's end, and the last bytes starting one.
        std::string old = testsupport::TextWithFragments(size, 50, '-', 49);
        if (size >= 2) {
            old.replace(size - 2, 2, "al");
        }
        WriteBytes(name, old);
        testsupport::FixedTexts sink("alt", "neu!");
        EXPECT_EQ(ErrorOf([&] { ReplaceInFiles({name}, sink); }), "") << size << " bytes";
        EXPECT_TRUE(ReadBytes(name) == ReplaceAllFragments(old, "alt", "neu!")) << size << " bytes";
    }
    EXPECT_EQ(Joined(RewriteThreadsLeft()), "");
}

enum class GatherFault { ReadFails, JournalWriteFails, FileShrinks, FileGrows, FileOverwritten };

struct GatherCase {
    const char* label;
    GatherFault fault;
    int at;               // the read or write(2) call that fails, counted from 1
    const char* expected; // how the error begins
};

void PrintTo(const GatherCase& c, std::ostream* out) {
    *out << c.label;
}

class GatherFailureTest : public StreamedRewriteTest,
                          public testing::WithParamInterface<GatherCase> {};

// A failure while the file is read and journaled, with the checksums made beside: the error is
// the one a single thread would raise first (a short read still says that another program
// changed the file), no record of the file stays, the file is untouched and the thread is gone.
TEST_P(GatherFailureTest, EndsWithTheFirstErrorAndLeavesTheFileUntouched) {
    const GatherCase& c = GetParam();
    const std::string name = folder_ / "gross.txt";
    // 61 reads, the last one short, and then one that delivers nothing.
    const std::string old = testsupport::TextWithFragments(3'000'123, 101, '.', 7);
    WriteBytes(name, old);
    std::string changed = old; // what the other program leaves
    const int otherProgramsHandle = ::open(name.c_str(), O_RDWR);
    ASSERT_GE(otherProgramsHandle, 0);
    sys::FileSeam seam;
    switch (c.fault) {
    case GatherFault::ReadFails:
        seam.failReadsOf = name;
        seam.failRead = c.at;
        seam.failErrno = EIO;
        break;
    case GatherFault::JournalWriteFails:
        seam.failWrite = c.at;
        seam.failErrno = ENOSPC;
        break;
    case GatherFault::FileShrinks:
    case GatherFault::FileGrows:
    case GatherFault::FileOverwritten:
        // Between the look at its size and the reads, as another program may.
        seam.beforeTryLock = [&] {
            if (c.fault == GatherFault::FileShrinks) {
                changed.resize(old.size() - 1000);
                ASSERT_EQ(::ftruncate(otherProgramsHandle, static_cast<off_t>(changed.size())), 0);
            } else if (c.fault == GatherFault::FileGrows) {
                changed += "alt am Ende";
                ASSERT_EQ(::pwrite(otherProgramsHandle, "alt am Ende", 11,
                                   static_cast<off_t>(old.size())),
                          11);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                changed.replace(2'000'000, 5, "fremd");
                ASSERT_EQ(::pwrite(otherProgramsHandle, "fremd", 5, 2'000'000), 5);
            }
        };
        break;
    }
    sys::ActiveFileSeam = &seam;
    testsupport::FixedTexts sink("alt", "neu!");
    const std::string error = ErrorOf([&] { ReplaceInFiles({name}, sink); });
    sys::ActiveFileSeam = nullptr;
    ::close(otherProgramsHandle);
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    EXPECT_NE(error.find(name), std::string::npos) << "the file is not named: " << error;
    EXPECT_TRUE(sink.rewriting.empty());
    EXPECT_TRUE(ReadBytes(name) == changed);
    EXPECT_EQ(Joined(RewriteThreadsLeft()), "");
    ExpectNoGroupLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GatherFailureTest,
    testing::Values(GatherCase{"FirstReadFails", GatherFault::ReadFails, 1, "5: "},
                    GatherCase{"ReadInTheSecondBatchFails", GatherFault::ReadFails, 27, "5: "},
                    GatherCase{"LastReadFails", GatherFault::ReadFails, 62, "5: "},
                    GatherCase{"JournalWriteFails", GatherFault::JournalWriteFails, 30,
                               "28: Das Journal im Ordner"},
                    GatherCase{"FileShrinks", GatherFault::FileShrinks, 0, "116: Die Datei"},
                    GatherCase{"FileGrows", GatherFault::FileGrows, 0, "116: Die Datei"},
                    GatherCase{"FileOverwritten", GatherFault::FileOverwritten, 0,
                               "116: Die Datei"}),
    [](const auto& info) { return info.param.label; });

} // namespace
