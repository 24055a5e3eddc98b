// The rewrite of one group through its real calls, in this process: another program that
// writes between two chunks, and a file larger than the memory the rewrite may take.
#include "engine/Rewrite.h"

#include "engine/Journal.h"
#include "engine/Matching.h"
#include "engine/Recovery.h"
#include "engine/ReplacePass.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/engine/FixedTexts.h"
#include "tests/engine/RewriteChild.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

namespace fs = std::filesystem;

std::function<void()> OnPump;
void Pump() {
    if (OnPump) {
        OnPump();
    }
}

class RewriteTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1);
        SetMessagePump(Pump);
    }
    void TearDown() override {
        OnPump = {};
        SetMessagePump(nullptr);
        ProgramRewriteGroup().SetStreamingFrom(8u << 20);
        ProgramRewriteGroup().SetLimit(64u << 20);
        CloseJournal();
        unsetenv("XDG_STATE_HOME");
    }

    // Rewrites the one file as the replace pass does; the error it ends with, or "".
    static std::string RewriteOne(const std::string& name, const std::string& fragment,
                                  const std::string& replacement) {
        try {
            testsupport::FixedTexts sink(fragment, replacement);
            ReplaceInFiles({name}, sink);
            return "";
        } catch (const sys::InOutError& error) {
            return std::to_string(error.Number()) + ": " + error.what();
        }
    }

    TempFolder folder_;
};

enum class Change { Append, CutShort, OverwriteWrittenPart };

struct WriterCase {
    const char* label;
    Change change;
    const char* replacement; // for "alt": shorter, as long, longer
    bool streamed;
};

void PrintTo(const WriterCase& c, std::ostream* out) {
    *out << c.label;
}

class OtherWriterTest : public RewriteTest, public testing::WithParamInterface<WriterCase> {};

// Another program that has the file open, so that no lease can be had, changes it between two
// chunks of its overwrite: what the file then holds is kept beside the journal, the file gets
// its old content back, and the command ends naming it.
TEST_P(OtherWriterTest, ItsChangeIsKeptAndTheOriginalGoesBack) {
    const WriterCase& c = GetParam();
    const std::string name = folder_ / "datei.txt";
    const std::string old = testsupport::TextWithFragments(20'000, 100, '.', 10);
    WriteBytes(name, old);
    const int otherProgramsHandle = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(otherProgramsHandle, 0);
    if (c.streamed) {
        ProgramRewriteGroup().SetStreamingFrom(1);
    }
    std::string held; // what the file holds right after the other program's change
    int pumps = 0;
    OnPump = [&] {
        if (++pumps != 3) {
            return;
        }
        const int fd = ::open(name.c_str(), O_WRONLY | (c.change == Change::Append ? O_APPEND : 0));
        switch (c.change) {
        case Change::Append:
            ASSERT_EQ(::write(fd, "\nBY OTHER\n", 10), 10);
            break;
        case Change::CutShort:
            ASSERT_EQ(::ftruncate(fd, 500), 0);
            break;
        case Change::OverwriteWrittenPart:
            ASSERT_EQ(::pwrite(fd, "OTHER", 5, 100), 5);
            break;
        }
        ::close(fd);
        held = ReadBytes(name);
    };
    const std::string error = RewriteOne(name, "alt", c.replacement);
    const std::string start = "116: Die Datei »" + name +
                              "« wurde während des Überschreibens von einem anderen Programm "
                              "geändert; sie hat wieder ihren alten Inhalt, und was sie zuletzt "
                              "enthielt, liegt in »";
    ASSERT_EQ(error.rfind(start, 0), 0u) << error;
    const std::string copy = error.substr(start.size(), error.size() - start.size() - 2);
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(folder_ / "wandelwerk"));
    EXPECT_TRUE(ReadBytes(name) == old);
    const std::string saved = ReadBytes(copy);
    switch (c.change) {
    case Change::Append:
        EXPECT_NE(saved.find("\nBY OTHER\n"), std::string::npos);
        break;
    case Change::CutShort:
        break;
    case Change::OverwriteWrittenPart:
        EXPECT_EQ(saved.substr(100, 5), "OTHER");
        break;
    }
    // The file as the other program left it, and then the chunks written after.
    EXPECT_EQ(saved.substr(0, 100), held.substr(0, 100));
    EXPECT_FALSE(RewriteInProgress());
    EXPECT_EQ(ProgramJournal().CurrentState(), UndoJournal::State::Idle);
    ::close(otherProgramsHandle);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OtherWriterTest,
    testing::Values(WriterCase{"AppendGrowing", Change::Append, "neu!", false},
                    WriterCase{"AppendSameLength", Change::Append, "neu", false},
                    WriterCase{"AppendShrinking", Change::Append, "n", false},
                    WriterCase{"AppendStreamed", Change::Append, "neu", true},
                    WriterCase{"CutShortGrowing", Change::CutShort, "neu!", false},
                    WriterCase{"CutShortShrinking", Change::CutShort, "n", true},
                    WriterCase{"OverwriteWrittenPart", Change::OverwriteWrittenPart, "neu", false},
                    WriterCase{"OverwriteWrittenPartStreamed", Change::OverwriteWrittenPart, "neu!",
                               true}),
    [](const auto& info) { return info.param.label; });

// The file is cut to the new length even when the new content is not shorter, and the rewrite
// reads it back: a file that ends as the new content passes.
TEST_F(RewriteTest, EachPathWritesExactlyTheReplacement) {
    const std::string name = folder_ / "datei.txt";
    // Occurrences far apart, and so close that a file held whole keeps no list of them.
    for (const std::size_t stride : {std::size_t{777}, std::size_t{5}}) {
        const std::string old =
            testsupport::TextWithFragments(3'000'000, stride, '-', 5) + '\0' + "alt";
        for (const std::uint64_t streamFrom : {std::uint64_t{8} << 20, std::uint64_t{1}}) {
            for (const std::string replacement : {"", "neu", "ganz neu"}) {
                WriteBytes(name, old);
                ProgramRewriteGroup().SetStreamingFrom(streamFrom);
                ASSERT_EQ(RewriteOne(name, "alt", replacement), "");
                EXPECT_TRUE(ReadBytes(name) == ReplaceAllFragments(old, "alt", replacement))
                    << "every " << stride << " bytes, streamed from " << streamFrom
                    << ", replacement \"" << replacement << "\"";
            }
        }
    }
}

// A group of files held whole: each is read once to be matched and journaled and once to check
// what was written, never again in between; a replacement typed after the file was journaled
// still applies to it.
TEST_F(RewriteTest, AGroupReadsEachHeldFileOnceToJournalAndOnceToCheck) {
    std::vector<std::string> names;
    std::vector<std::string> olds;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 3; ++i) {
        names.push_back(folder_ / ("datei-" + std::to_string(i) + ".txt"));
        olds.push_back(testsupport::TextWithFragments(300'000 + 1000 * static_cast<std::size_t>(i),
                                                      997, '.', static_cast<std::size_t>(i)));
        WriteBytes(names.back(), olds.back());
        bytes += olds.back().size();
    }
    const auto replacementOf = [](int i) { return i == 1 ? std::string("später") : "neu"; };
    sys::FileSeam seam;
    sys::ActiveFileSeam = &seam;
    ProgramRewriteGroup().BeginPass();
    for (const std::string& name : names) {
        ProgramRewriteGroup().Add(name, "alt", "neu");
    }
    ProgramRewriteGroup().Seal();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ProgramRewriteGroup().Prepare(i));
        ProgramRewriteGroup().Rewrite(i, "alt", replacementOf(i));
    }
    ProgramRewriteGroup().End();
    sys::ActiveFileSeam = nullptr;
    std::uint64_t read = 0;
    for (const std::string& call : seam.Calls()) {
        if (call.rfind("read ", 0) == 0) {
            read += std::stoull(call.substr(5));
        }
    }
    // Beside the files' own bytes only a few of the program's own files are read, far less
    // than any of the files.
    EXPECT_GE(read, 2 * bytes);
    EXPECT_LT(read, 2 * bytes + 4096) << "bytes read, beside the files' " << bytes;
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        EXPECT_TRUE(ReadBytes(names[at]) == ReplaceAllFragments(olds[at], "alt", replacementOf(i)))
            << names[at];
    }
}

// An end that cannot wait, from inside the pump after a few chunks (the display gone): the
// file being written is completed and made durable and the journal goes, whether the file was
// held whole or streamed from the journal.
TEST_F(RewriteTest, AnEndFromInsideThePumpCompletesTheFileBeingWritten) {
    const std::string name = folder_ / "f.txt";
    std::string old;
    while (old.size() < 6000) {
        old += "alt, und noch etwas Text dazu; ";
    }
    for (const std::uint64_t streamFrom : {std::uint64_t{8} << 20, std::uint64_t{1}}) {
        WriteBytes(name, old);
        ProgramRewriteGroup().SetStreamingFrom(streamFrom);
        EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
            int chunks = 0;
            OnPump = [&] {
                if (++chunks == 3) {
                    FinishRewriteNow();
                    ::_exit(0);
                }
            };
            RewriteOne(name, "alt", "neu!");
            return "the rewrite ended without its third chunk";
        }));
        EXPECT_TRUE(ReadBytes(name) == ReplaceAllFragments(old, "alt", "neu!"))
            << "streamed from " << streamFrom;
        if (fs::exists(JournalFolder())) {
            for (const auto& entry : fs::directory_iterator(JournalFolder())) {
                EXPECT_NE(entry.path().extension(), ".wwj") << entry.path();
            }
        }
    }
}

class FailingFileTest : public RewriteTest, public testing::WithParamInterface<int> {};

// Four files in groups of two, one of them gone before it is read: the files before it are
// rewritten as if each were rewritten on its own, and it and those after it stay untouched.
TEST_P(FailingFileTest, AFileThatCannotBeReadEndsThePassAfterTheFilesBeforeIt) {
    const int failing = GetParam();
    const std::string old(1000, '.');
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back(folder_ / ("datei-" + std::to_string(i) + ".txt"));
        WriteBytes(names.back(), "alt" + old);
    }
    ASSERT_TRUE(fs::remove(names[failing]));
    ProgramRewriteGroup().SetLimit(2 * (3 + old.size()));
    testsupport::FixedTexts sink("alt", "neu!");
    try {
        ReplaceInFiles(names, sink);
        FAIL() << "the pass went past a file it could not read";
    } catch (const sys::InOutError& error) {
        EXPECT_NE(std::string(error.what()).find(names[failing]), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(sink.rewriting, std::vector<std::string>(names.begin(), names.begin() + failing));
    for (int i = 0; i < 4; ++i) {
        if (i != failing) {
            EXPECT_EQ(ReadBytes(names[i]), (i < failing ? "neu!" : "alt") + old) << "file " << i;
        }
    }
    EXPECT_FALSE(RewriteInProgress());
    const UndoJournal::State journal = ProgramJournal().CurrentState();
    EXPECT_TRUE(journal == UndoJournal::State::Idle || journal == UndoJournal::State::Closed)
        << "the journal holds an open group";
}

std::string PositionName(const testing::TestParamInfo<int>& info) {
    static const char* const Names[] = {"FirstOfFirstGroup", "SecondOfFirstGroup",
                                        "FirstOfSecondGroup", "SecondOfSecondGroup"};
    return Names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Positions, FailingFileTest, testing::Values(0, 1, 2, 3), PositionName);

// Each call that changes a group is refused in a state that does not allow it, before it
// touches the file: the file keeps its content whatever was called.
TEST_F(RewriteTest, ACallInAStateThatDoesNotAllowItIsRefused) {
    using State = GroupRewrite::State;
    const std::string name = folder_ / "f.txt";
    struct Case {
        const char* what;
        State state;
        std::function<void(GroupRewrite&)> call;
    };
    const std::vector<Case> cases = {
        {"Prepare before Seal", State::Gathering, [](GroupRewrite& g) { g.Prepare(0); }},
        {"Rewrite before Seal", State::Gathering,
         [](GroupRewrite& g) { g.Rewrite(0, "alt", "neu"); }},
        {"End before Seal", State::Gathering, [](GroupRewrite& g) { g.End(); }},
        {"Prepare of no group", State::Empty, [](GroupRewrite& g) { g.Prepare(0); }},
        {"Add after Seal", State::Sealed, [&](GroupRewrite& g) { g.Add(name, "alt", "neu"); }},
        {"Seal twice", State::Sealed, [](GroupRewrite& g) { g.Seal(); }},
        {"a new pass during a group", State::Gathering, [](GroupRewrite& g) { g.BeginPass(); }},
        {"a new limit during a group", State::Sealed, [](GroupRewrite& g) { g.SetLimit(1 << 20); }},
    };
    for (const Case& c : cases) {
        WriteBytes(name, "alt alt");
        GroupRewrite group;
        if (c.state != State::Empty) {
            group.Add(name, "alt", "neu");
        }
        if (c.state == State::Sealed) {
            group.Seal();
        }
        ASSERT_EQ(group.CurrentState(), c.state) << c.what;
        EXPECT_THROW(c.call(group), std::logic_error) << c.what;
        EXPECT_EQ(group.CurrentState(), c.state) << c.what;
        EXPECT_EQ(group.Abandon(), nullptr) << c.what;
        EXPECT_EQ(ReadBytes(name), "alt alt") << c.what;
    }
}

// Writes size bytes of text with "Zielwort" every 700 bytes, block by block.
void WriteLargeText(const std::string& name, std::size_t size) {
    const std::string block = testsupport::TextWithFragments(1 << 20, 700, 'x', 0);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t at = 0; at < size; at += block.size()) {
        ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    ::close(fd);
}

// A file four times larger than the address space the rewrite may use is replaced exactly.
TEST_F(RewriteTest, AFileLargerThanMemoryIsReplacedExactly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#endif
    const std::string name = folder_ / "gross.txt";
    constexpr std::size_t size = std::size_t{512} << 20;
    WriteLargeText(name, size);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        const rlimit limit{std::size_t{128} << 20, std::size_t{128} << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            return "setrlimit failed";
        }
        return RewriteOne(name, "alt", "neu!");
    }));
    const std::string block = testsupport::TextWithFragments(1 << 20, 700, 'x', 0);
    const std::string expected = testsupport::Replaced(block, "neu!");
    const int fd = ::open(name.c_str(), O_RDONLY);
    std::string got(expected.size(), '\0');
    std::size_t blocks = 0;
    for (ssize_t n; (n = ::read(fd, got.data(), got.size())) > 0; ++blocks) {
        ASSERT_EQ(static_cast<std::size_t>(n), got.size());
        ASSERT_TRUE(got == expected) << "block " << blocks;
    }
    ::close(fd);
    EXPECT_EQ(blocks, size / block.size());
}

} // namespace
