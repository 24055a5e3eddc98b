// Other programs at a file while the rewrite holds its write lease, and where no lease can be
// had: real processes that open, append, cut, save in place and save by rename between two
// chunks, and the program stopped while the kernel breaks its lease.
#include "engine/Journal.h"
#include "engine/Matching.h"
#include "engine/Rewrite.h"
#include "system/InOutError.h"
#include "tests/engine/RewriteChild.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::function<void()> OnPump;
void Pump() {
    if (OnPump) {
        OnPump();
    }
}

// The error a rewrite of the named files (one group) ends with, or "".
std::string RewriteGroupOf(const std::vector<std::string>& names, const std::string& replacement) {
    try {
        ProgramRewriteGroup().BeginPass();
        for (const std::string& name : names) {
            ProgramRewriteGroup().Add(name, "alt", replacement);
        }
        ProgramRewriteGroup().Seal();
        for (int i = 0; i < ProgramRewriteGroup().Size(); ++i) {
            if (ProgramRewriteGroup().Prepare(i)) {
                ProgramRewriteGroup().Rewrite(i, "alt", replacement);
            }
        }
        ProgramRewriteGroup().End();
        return "";
    } catch (const sys::InOutError& error) {
        ProgramRewriteGroup().Abandon();
        return std::to_string(error.Number()) + ": " + error.what();
    }
}

class LeaseTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1);
        SetMessagePump(Pump);
    }
    void TearDown() override {
        OnPump = {};
        SetMessagePump(nullptr);
        ProgramRewriteGroup().SetStreamingFrom(8u << 20);
        CloseJournal();
        unsetenv("XDG_STATE_HOME");
    }
    TempFolder folder_;
};

// What the other program does once its open of the file returns.
enum class Act { Read, Append, Cut, SaveInPlace, SaveByRename };

// Another program, a process of its own: opens the file as act needs (and waits there while
// the rewrite's lease holds), writes what it found into seen, then changes the file.
pid_t StartOtherProgram(Act act, const std::string& name, const std::string& seen) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    const int flags = act == Act::Read     ? O_RDONLY
                      : act == Act::Append ? O_RDWR | O_APPEND
                      : act == Act::Cut    ? O_RDWR
                                           : O_RDWR;
    const int fd = ::open(name.c_str(), flags);
    if (fd < 0) {
        ::_exit(10);
    }
    std::string content;
    char block[65536];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) {
        content.append(block, static_cast<std::size_t>(n));
    }
    WriteBytes(seen, content);
    bool done = true;
    switch (act) {
    case Act::Read:
        break;
    case Act::Append:
        done = ::write(fd, "\nBY OTHER\n", 10) == 10;
        break;
    case Act::Cut:
        done = ::ftruncate(fd, 500) == 0;
        break;
    case Act::SaveInPlace:
        done = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, "saved by other\n", 15, 0) == 15;
        break;
    case Act::SaveByRename:
        break;
    }
    ::_exit(done && ::close(fd) == 0 ? 0 : 11);
}

// Waits until a lease of this process was broken or wanted since before.
bool WaitForLeaseEvent(unsigned before) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (sys::File::LeaseEvents() == before) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct OtherCase {
    const char* label;
    Act act;
    int atPump; // after this chunk; 0: after the last
    bool streamed;
};

void PrintTo(const OtherCase& c, std::ostream* out) {
    *out << c.label;
}

class OtherProgramTest : public LeaseTest, public testing::WithParamInterface<OtherCase> {};

// Another program opens the file while its rewrite holds the lease, at the first, a middle or
// the last chunk. A reader waits until the file is whole and new, and the rewrite completes. A
// writer waits until the original is back: it finds the file exactly as it was read, makes its
// change to that, and the command ends saying that another program wanted the file. A program
// that saves by rename never opens the file: the name check after the last chunk finds the new
// file under the name, and the file it replaced, still reached by the backup name, holds its
// original again.
TEST_P(OtherProgramTest, WaitsUntilTheFileIsWhole) {
    const OtherCase& c = GetParam();
    const std::string name = folder_ / "datei.txt";
    const std::string seen = folder_ / "seen.txt";
    const std::string old = testsupport::TextWithFragments(20'000, 100, '.', 10);
    const std::string replaced = ReplaceAllFragments(old, "alt", "neu");
    const int chunks = static_cast<int>((replaced.size() + 999) / 1000);
    const int atPump = c.atPump == 0 ? chunks : c.atPump;
    WriteBytes(name, old);
    if (c.streamed) {
        ProgramRewriteGroup().SetStreamingFrom(1);
    }
    int pumps = 0;
    pid_t other = -1;
    OnPump = [&] {
        if (++pumps != atPump) {
            return;
        }
        if (c.act == Act::SaveByRename) {
            // As an editor that keeps a backup: the file goes to the backup name, a new one
            // takes the name.
            ASSERT_EQ(::rename(name.c_str(), (name + "~").c_str()), 0);
            WriteBytes(name + ".neu", "saved by other\n");
            ASSERT_EQ(::rename((name + ".neu").c_str(), name.c_str()), 0);
            return;
        }
        const unsigned before = sys::File::LeaseEvents();
        other = StartOtherProgram(c.act, name, seen);
        ASSERT_TRUE(WaitForLeaseEvent(before)) << "waited 30 s for the other program's open";
    };
    const std::string error = RewriteGroupOf({name}, "neu");
    int status = 0;
    if (other > 0) {
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    switch (c.act) {
    case Act::Read:
        EXPECT_EQ(error, "");
        EXPECT_TRUE(ReadBytes(seen) == replaced);
        EXPECT_TRUE(ReadBytes(name) == replaced);
        break;
    case Act::SaveByRename:
        EXPECT_EQ(error, "116: Die Datei »" + name +
                             "« wurde während des Überschreibens von einem anderen Programm durch "
                             "eine neue ersetzt; sie wurde nicht überarbeitet");
        EXPECT_EQ(ReadBytes(name), "saved by other\n");
        EXPECT_TRUE(ReadBytes(name + "~") == old);
        break;
    default:
        EXPECT_EQ(error, "16: Ein anderes Programm wollte die Datei »" + name +
                             "« öffnen, während sie überschrieben wurde; sie hat wieder ihren "
                             "alten Inhalt und wurde nicht überarbeitet");
        EXPECT_TRUE(ReadBytes(seen) == old);
        EXPECT_TRUE(ReadBytes(name) == (c.act == Act::Append        ? old + "\nBY OTHER\n"
                                        : c.act == Act::Cut         ? old.substr(0, 500)
                                        : c.act == Act::SaveInPlace ? "saved by other\n"
                                                                    : old));
        break;
    }
    EXPECT_FALSE(RewriteInProgress());
    EXPECT_EQ(ProgramJournal().CurrentState(), UndoJournal::State::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, OtherProgramTest,
    testing::Values(OtherCase{"ReadAtTheFirstChunk", Act::Read, 1, false},
                    OtherCase{"ReadAtTheLastChunk", Act::Read, 0, true},
                    OtherCase{"AppendAtTheFirstChunk", Act::Append, 1, false},
                    OtherCase{"AppendAtAMiddleChunk", Act::Append, 10, false},
                    OtherCase{"AppendAtTheLastChunk", Act::Append, 0, false},
                    OtherCase{"AppendStreamed", Act::Append, 10, true},
                    OtherCase{"CutAtTheFirstChunk", Act::Cut, 1, true},
                    OtherCase{"CutAtAMiddleChunk", Act::Cut, 10, false},
                    OtherCase{"CutAtTheLastChunk", Act::Cut, 0, false},
                    OtherCase{"SaveInPlaceAtTheFirstChunk", Act::SaveInPlace, 1, false},
                    OtherCase{"SaveInPlaceAtAMiddleChunk", Act::SaveInPlace, 10, true},
                    OtherCase{"SaveInPlaceAtTheLastChunk", Act::SaveInPlace, 0, false},
                    OtherCase{"SaveByRenameAtTheFirstChunk", Act::SaveByRename, 1, false},
                    OtherCase{"SaveByRenameAtAMiddleChunk", Act::SaveByRename, 10, true},
                    OtherCase{"SaveByRenameAtTheLastChunk", Act::SaveByRename, 0, false}),
    [](const auto& info) { return info.param.label; });

// A file that waits for its turn in the group is whole: a writer that wants it is let in at
// once, at the next chunk of the file before it, and that file's rewrite goes on. Its change is
// then found before the first chunk of its own rewrite, and it is left as the other program
// made it.
TEST_F(LeaseTest, AWaitingFileIsLetGoAtOnceAndCheckedBeforeItsTurn) {
    const std::string first = folder_ / "first.txt";
    const std::string second = folder_ / "second.txt";
    const std::string seen = folder_ / "seen.txt";
    const std::string old = testsupport::TextWithFragments(5'000, 100, '.', 10);
    WriteBytes(first, old);
    WriteBytes(second, old);
    int pumps = 0;
    pid_t other = -1;
    OnPump = [&] {
        ++pumps;
        if (pumps == 2) {
            const unsigned before = sys::File::LeaseEvents();
            other = StartOtherProgram(Act::Append, second, seen);
            ASSERT_TRUE(WaitForLeaseEvent(before)) << "waited 30 s for the other program's open";
        } else if (pumps == 3) {
            // Let in before the third chunk of first.txt: well before the kernel would break the
            // lease by itself.
            int status = 0;
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (::waitpid(other, &status, WNOHANG) == 0) {
                ASSERT_LT(Clock::now(), deadline) << "waited 30 s for the other program to get in";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    };
    const std::string error = RewriteGroupOf({first, second}, "neu");
    EXPECT_EQ(error, "116: Die Datei »" + second +
                         "« wurde von einem anderen Programm geändert, seit sie gelesen wurde; sie "
                         "wurde nicht überschrieben");
    EXPECT_TRUE(ReadBytes(first) == ReplaceAllFragments(old, "alt", "neu"));
    EXPECT_TRUE(ReadBytes(second) == old + "\nBY OTHER\n");
}

// Where no lease can be had (another program holds the file open), a change that keeps the
// file's size and modification time, made between the read that was matched and the first
// chunk, is found by the read-back before the first chunk: the file is left as it is.
TEST_F(LeaseTest, WithoutALeaseTheContentIsCheckedBeforeTheFirstChunk) {
    for (const bool streamed : {false, true}) {
        const std::string name = folder_ / "datei.txt";
        const std::string old = testsupport::TextWithFragments(20'000, 100, '.', 10);
        WriteBytes(name, old);
        ProgramRewriteGroup().SetStreamingFrom(streamed ? 1 : 8u << 20);
        const int otherProgramsHandle = ::open(name.c_str(), O_RDWR);
        ASSERT_GE(otherProgramsHandle, 0);
        std::string error;
        try {
            ProgramRewriteGroup().BeginPass();
            ProgramRewriteGroup().Add(name, "alt", "neu");
            ProgramRewriteGroup().Seal();
            struct stat before {};
            ASSERT_EQ(::fstat(otherProgramsHandle, &before), 0);
            ASSERT_EQ(::pwrite(otherProgramsHandle, "OTHER", 5, 3'000), 5);
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::futimens(otherProgramsHandle, times), 0);
            if (ProgramRewriteGroup().Prepare(0)) {
                ProgramRewriteGroup().Rewrite(0, "alt", "neu");
            }
            ProgramRewriteGroup().End();
        } catch (const sys::InOutError& e) {
            ProgramRewriteGroup().Abandon();
            error = std::to_string(e.Number()) + ": " + e.what();
        }
        ::close(otherProgramsHandle);
        EXPECT_EQ(error, "116: Die Datei »" + name +
                             "« wurde von einem anderen Programm geändert, seit sie gelesen "
                             "wurde; sie wurde nicht überschrieben")
            << "streamed " << streamed;
        std::string changed = old;
        changed.replace(3'000, 5, "OTHER");
        EXPECT_TRUE(ReadBytes(name) == changed) << "streamed " << streamed;
    }
}

// As the other program while the rewrite's program is stopped: its open waits until the kernel
// breaks the lease. Returns what the file holds after its change.
std::string ActWhileStopped(Act act, const std::string& name, const std::string& seen) {
    const pid_t other = StartOtherProgram(act, name, seen);
    int status = 0;
    if (::waitpid(other, &status, 0) != other || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "(the other program failed)";
    }
    return ReadBytes(name);
}

// Sets /proc/sys/fs/lease-break-time for as long as it lives, and restores it. A value this
// sets itself is never taken for the machine's own (another run of these tests may have set
// it just now): the kernel's default goes back then.
class LeaseBreakTime {
public:
    explicit LeaseBreakTime(int seconds) {
        std::ifstream in(Path);
        if (!(in >> saved_)) {
            return;
        }
        if (saved_ == seconds) {
            saved_ = KernelDefault;
        }
        std::ofstream out(Path);
        set_ = static_cast<bool>(out << seconds << '\n') && static_cast<bool>(out.flush());
    }
    ~LeaseBreakTime() {
        if (set_) {
            std::ofstream(Path) << saved_ << '\n';
        }
    }
    LeaseBreakTime(const LeaseBreakTime&) = delete;
    LeaseBreakTime& operator=(const LeaseBreakTime&) = delete;
    bool Set() const { return set_; }

private:
    static constexpr const char* Path = "/proc/sys/fs/lease-break-time";
    static constexpr int KernelDefault = 45;
    int saved_ = 0;
    bool set_ = false;
};

struct StoppedCase {
    const char* label;
    Act act;
    bool waitingFile; // the other program opens the second file, which waits for its turn
};

void PrintTo(const StoppedCase& c, std::ostream* out) {
    *out << c.label;
}

class StoppedProgramTest : public testing::TestWithParam<StoppedCase> {
protected:
    TempFolder folder_;
};

// The program is stopped after the first chunk (as another program may pause it), so the
// kernel breaks its lease and lets the other program in. A writer's change counts as a change
// by another program: in the file being written, what the file then holds is kept beside the
// journal and the original goes back; in a file no chunk was written to yet, the file is left
// as it is. A reader cannot change the file: the rewrite completes.
TEST_P(StoppedProgramTest, ALeaseTheKernelBrokeCountsAsAChange) {
    const StoppedCase& c = GetParam();
    const LeaseBreakTime breakTime(1);
    if (!breakTime.Set()) {
        GTEST_SKIP() << "cannot set the lease break time (not root)";
    }
    const std::string first = testsupport::TextWithFragments(2'500, 100, 'f', 10);
    const std::string second = testsupport::TextWithFragments(2'500, 100, 's', 10);
    const std::string firstPath = folder_.Write("first.txt", first);
    const std::string secondPath = folder_.Write("second.txt", second);
    const std::string seen = folder_ / "seen.txt";
    ChildProcess program(REWRITE_CHILD, {"replace", "alt", "neu", firstPath, secondPath},
                         testsupport::ProgramEnvironment(folder_, {"WANDELWERK_STOP_AT_CHUNK=1"}));
    ASSERT_EQ(program.ReadLine(), "writing");
    ASSERT_TRUE(program.WaitUntilStopped());
    const std::string target = c.waitingFile ? secondPath : firstPath;
    const std::string held = ActWhileStopped(c.act, target, seen);
    ::kill(program.Pid(), SIGCONT);
    program.Wait();
    const std::string output = program.Output();
    if (c.act == Act::Read) {
        EXPECT_EQ(program.ExitCode(), 0) << output;
        EXPECT_TRUE(ReadBytes(firstPath) == testsupport::Replaced(first, "neu"));
        EXPECT_TRUE(ReadBytes(secondPath) == testsupport::Replaced(second, "neu"));
        return;
    }
    EXPECT_EQ(program.ExitCode(), 3) << output;
    if (c.waitingFile) {
        EXPECT_NE(output.find("error 116: Die Datei »" + secondPath +
                              "« wurde von einem anderen Programm geändert, seit sie gelesen "
                              "wurde; sie wurde nicht überschrieben"),
                  std::string::npos)
            << output;
        EXPECT_TRUE(ReadBytes(firstPath) == testsupport::Replaced(first, "neu"));
        EXPECT_TRUE(ReadBytes(secondPath) == held);
        return;
    }
    const std::string start = "error 116: Die Datei »" + firstPath +
                              "« wurde während des Überschreibens von einem anderen Programm "
                              "geändert; sie hat wieder ihren alten Inhalt, und was sie zuletzt "
                              "enthielt, liegt in »";
    const std::size_t at = output.find(start);
    ASSERT_NE(at, std::string::npos) << output;
    const std::size_t end = output.find("«", at + start.size());
    const std::string copy = output.substr(at + start.size(), end - at - start.size());
    EXPECT_TRUE(ReadBytes(copy) == held) << copy;
    EXPECT_TRUE(ReadBytes(firstPath) == first);
    EXPECT_TRUE(ReadBytes(secondPath) == second);
}

INSTANTIATE_TEST_SUITE_P(
    Opens, StoppedProgramTest,
    testing::Values(StoppedCase{"WriterAtTheFileBeingWritten", Act::Append, false},
                    StoppedCase{"WriterAtAWaitingFile", Act::SaveInPlace, true},
                    StoppedCase{"ReaderAtTheFileBeingWritten", Act::Read, false}),
    [](const auto& info) { return info.param.label; });

} // namespace
