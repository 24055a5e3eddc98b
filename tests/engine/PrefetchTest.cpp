// The replace with its read-ahead thread: the ways a file read ahead can fail, change or be
// left when the program must end, each met where the window thread meets the file.
#include "engine/Journal.h"
#include "engine/ReplacePass.h"
#include "engine/Rewrite.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/engine/FixedTexts.h"
#include "tests/engine/RewriteChild.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

std::function<void()> OnPump;
void Pump() {
    if (OnPump) {
        OnPump();
    }
}

constexpr int FileCount = 5;
constexpr std::size_t FileSize = 10'000;

class PrefetchTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1);
        SetMessagePump(Pump);
        for (int i = 0; i < FileCount; ++i) {
            names_.push_back(folder_ / ("datei-" + std::to_string(i) + ".txt"));
            olds_.push_back(testsupport::TextWithFragments(FileSize, 97, '.', 3 + i));
            WriteBytes(names_.back(), olds_.back());
        }
    }
    void TearDown() override {
        OnPump = {};
        sys::ActiveFileSeam = nullptr;
        SetMessagePump(nullptr);
        ProgramRewriteGroup().SetLimit(64u << 20);
        CloseJournal();
        unsetenv("XDG_STATE_HOME");
    }

    // The replace over every file; the error it ends with, or "".
    std::string ReplaceAll(ReplaceSink& sink) {
        try {
            ReplaceInFiles(names_, sink);
            return "";
        } catch (const sys::InOutError& error) {
            return std::to_string(error.Number()) + ": " + error.what();
        }
    }

    std::string New(int i) const {
        return testsupport::Replaced(olds_[static_cast<std::size_t>(i)], "neu");
    }
    std::string Old(int i) const { return olds_[static_cast<std::size_t>(i)]; }
    const std::string& Name(int i) const { return names_[static_cast<std::size_t>(i)]; }

    // The files before failing hold their new content, the others their old; no record is left.
    void ExpectRewrittenBefore(int failing, const std::string& failingHolds) {
        for (int i = 0; i < FileCount; ++i) {
            const std::string expected = i < failing    ? New(i)
                                         : i == failing ? failingHolds
                                                        : Old(i);
            EXPECT_TRUE(ReadBytes(Name(i)) == expected) << Name(i);
        }
        EXPECT_FALSE(RewriteInProgress());
        EXPECT_NE(ProgramJournal().CurrentState(), UndoJournal::State::Gathering);
        EXPECT_NE(ProgramJournal().CurrentState(), UndoJournal::State::Sealed);
    }

    TempFolder folder_;
    std::vector<std::string> names_;
    std::vector<std::string> olds_;
};

enum class Fault { Vanished, LockedElsewhere, ReadFails };

struct FailureCase {
    const char* label;
    Fault fault;
    int position; // groups of two files: 0 and 1, 2 and 3, then 4 alone
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

class FailingFileTest : public PrefetchTest, public testing::WithParamInterface<FailureCase> {
protected:
    // Puts the fault in place; the descriptor of the other program's lock, or -1.
    int PlantFault(const std::string& name, sys::FileSeam& seam) {
        switch (GetParam().fault) {
        case Fault::Vanished:
            std::filesystem::remove(name);
            return -1;
        case Fault::LockedElsewhere: {
            const int holder = ::open(name.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            EXPECT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
            return holder;
        }
        case Fault::ReadFails:
            seam.failReadsOf = name;
            seam.failErrno = EIO;
            sys::ActiveFileSeam = &seam;
            return -1;
        }
        return -1;
    }
};

// A file that cannot be opened, locked or read ends the command when the window thread
// reaches it, with the error it met without a worker, after the files before it in its group
// are rewritten; nothing after it is touched, whatever its place in its group.
TEST_P(FailingFileTest, FailsWhereTheWindowThreadReachesIt) {
    const FailureCase& c = GetParam();
    const std::string& failing = Name(c.position);
    ProgramRewriteGroup().SetLimit(FileSize + FileSize / 2);
    sys::FileSeam seam;
    const int holder = PlantFault(failing, seam);

    // What the window thread says of the file on its own.
    std::string alone;
    ProgramRewriteGroup().BeginPass();
    try {
        ProgramRewriteGroup().Add(failing, "alt", "neu");
    } catch (const sys::InOutError& error) {
        alone = std::to_string(error.Number()) + ": " + error.what();
    }
    ProgramRewriteGroup().Abandon();
    ASSERT_NE(alone, "") << "the fault let the file be added";

    testsupport::FixedTexts sink("alt", "neu");
    EXPECT_EQ(ReplaceAll(sink), alone);
    sys::ActiveFileSeam = nullptr;
    if (holder >= 0) {
        ::close(holder);
    }
    ExpectRewrittenBefore(c.position, c.fault == Fault::Vanished ? "" : Old(c.position));
    EXPECT_EQ(sink.rewriting.size(), static_cast<std::size_t>(c.position));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingFileTest,
    testing::Values(FailureCase{"VanishedFirstOfFirstGroup", Fault::Vanished, 0},
                    FailureCase{"VanishedSecondOfSecondGroup", Fault::Vanished, 3},
                    FailureCase{"LockedFirstOfFirstGroup", Fault::LockedElsewhere, 0},
                    FailureCase{"LockedSecondOfFirstGroup", Fault::LockedElsewhere, 1},
                    FailureCase{"LockedFirstOfSecondGroup", Fault::LockedElsewhere, 2},
                    FailureCase{"LockedLastName", Fault::LockedElsewhere, 4},
                    FailureCase{"ReadFailsFirstOfFirstGroup", Fault::ReadFails, 0},
                    FailureCase{"ReadFailsSecondOfFirstGroup", Fault::ReadFails, 1},
                    FailureCase{"ReadFailsFirstOfSecondGroup", Fault::ReadFails, 2},
                    FailureCase{"ReadFailsSecondOfSecondGroup", Fault::ReadFails, 3},
                    FailureCase{"ReadFailsLastName", Fault::ReadFails, 4}),
    [](const auto& info) { return info.param.label; });

// Counts the texts asked for: the first at the pass's start, then one as each file is added,
// once the worker has read it, and one as each is rewritten.
class TextsWithAChange : public testsupport::FixedTexts {
public:
    TextsWithAChange(int atCall, std::function<void()> change)
        : FixedTexts("alt", "neu"), atCall_(atCall), change_(std::move(change)) {}
    Texts CurrentTexts() override {
        if (++calls_ == atCall_) {
            change_();
        }
        return FixedTexts::CurrentTexts();
    }

private:
    int calls_ = 0;
    int atCall_;
    std::function<void()> change_;
};

enum class Change { Append, SameLengthLater };

struct ChangeCase {
    const char* label;
    Change change;
    int position;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.label;
}

class ChangedAfterReadTest : public PrefetchTest, public testing::WithParamInterface<ChangeCase> {};

// Another program, which has the file open so that no lease can be had, changes it after the
// worker read it and before its record is written: the file is not overwritten, the command
// ends naming it before its group is sealed, and the files before it are rewritten.
TEST_P(ChangedAfterReadTest, IsCaughtWhenItIsJournaled) {
    const ChangeCase& c = GetParam();
    const std::string& target = Name(c.position);
    const int otherProgramsHandle = ::open(target.c_str(), O_RDWR);
    ASSERT_GE(otherProgramsHandle, 0);
    std::string changed = Old(c.position);
    const auto change = [&] {
        if (c.change == Change::Append) {
            changed += "\nANDERES PROGRAMM\n";
            ASSERT_EQ(::pwrite(otherProgramsHandle, changed.data() + FileSize,
                               changed.size() - FileSize, FileSize),
                      static_cast<ssize_t>(changed.size() - FileSize));
        } else {
            changed.replace(0, 5, "ANDER");
            ASSERT_EQ(::pwrite(otherProgramsHandle, "ANDER", 5, 0), 5);
            // As another program's save shows: a later time, whatever the clock's steps.
            struct stat status {};
            ASSERT_EQ(::fstat(otherProgramsHandle, &status), 0);
            struct timespec times[2] = {status.st_atim, status.st_mtim};
            times[1].tv_sec += 5;
            ASSERT_EQ(::futimens(otherProgramsHandle, times), 0);
        }
    };
    TextsWithAChange sink(2 + c.position, change);
    EXPECT_EQ(ReplaceAll(sink), "116: Die Datei »" + target +
                                    "« wurde von einem anderen Programm geändert, seit sie "
                                    "gelesen wurde; sie wurde nicht überschrieben");
    ::close(otherProgramsHandle);
    ExpectRewrittenBefore(c.position, changed);
    // Caught when journaled, not only by the look before its first chunk: no overwrite of it
    // began.
    EXPECT_EQ(sink.rewriting.size(), static_cast<std::size_t>(c.position));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedAfterReadTest,
    testing::Values(ChangeCase{"AppendToTheFirst", Change::Append, 0},
                    ChangeCase{"AppendToAMiddleOne", Change::Append, 2},
                    ChangeCase{"SameLengthLaterInTheFirst", Change::SameLengthLater, 0},
                    ChangeCase{"SameLengthLaterInTheLast", Change::SameLengthLater, 4}),
    [](const auto& info) { return info.param.label; });

// Whether another program could take the write lock of the file now.
bool Lockable(const std::string& name) {
    // Without waiting for a lease of this process to be let go.
    const int fd = ::open(name.c_str(), O_RDWR | O_NONBLOCK);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return locked;
}

// The display goes while the first file's chunks are written and the worker holds the files
// after it (FinishRewriteNow from inside the pump): the file being written is completed, the
// journal goes, and the worker is stopped and lets go of every file it opened ahead.
TEST_F(PrefetchTest, AnEndFromInsideThePumpStopsTheWorker) {
    ProgramRewriteGroup().SetLimit(FileSize / 2);
    const std::string report = folder_ / "bericht.txt";
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        std::string seen;
        int chunks = 0;
        OnPump = [&] {
            if (++chunks != 3) {
                return;
            }
            FinishRewriteNow();
            for (int i = 0; i < FileCount; ++i) {
                if (!Lockable(Name(i))) {
                    // Reading it would wait for the kernel to break the worker's lease.
                    testsupport::WriteBytes(report, Name(i) + " still held");
                    ::_exit(0);
                }
            }
            if (ReadBytes(Name(0)) != New(0)) {
                seen += "the file being written was not completed; ";
            }
            if (!JournalPath().empty() && std::filesystem::exists(JournalPath())) {
                seen += "the journal is still there; ";
            }
            for (int i = 1; i < FileCount; ++i) {
                if (ReadBytes(Name(i)) != Old(i)) {
                    seen += Name(i) + " changed; ";
                }
            }
            // The program ends here, as the toolkit ends it: nothing on the stack unwinds.
            WriteBytes(report, seen.empty() ? "ok" : seen);
            ::_exit(0);
        };
        testsupport::FixedTexts sink("alt", "neu");
        ReplaceInFiles(names_, sink);
        return "the pump never ran a third time";
    }));
    EXPECT_EQ(ReadBytes(report), "ok");
}

} // namespace
