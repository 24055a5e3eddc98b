// A flush that fails during the rewrite of a group, on each platform's file layer: a disk
// reports a failed write-back once, and the next flush succeeds although the bytes before it
// may never have reached the disk. So no file may count as rewritten after such a failure,
// whatever a later flush says.
#include "engine/Journal.h"
#include "engine/Recovery.h"
#include "engine/ReplacePass.h"
#include "engine/Rewrite.h"
#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "system/Text.h"
#include "tests/engine/FixedTexts.h"
#include "tests/support/Files.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

enum class Outcome {
    Untouched,  // the command ends before the first byte, naming the journal
    PutBack,    // every file holds its original again, and each is named
    FirstWaits, // the first file's original stays in the journal for the next start
    Rewritten,  // the journal's own flush is written again; the command succeeds
};

struct FlushCase {
    const char* label;
    std::vector<int> failingFlushes; // counted from 1: the seal, then the three files'
    bool streamed;
    Outcome outcome;
};

void PrintTo(const FlushCase& c, std::ostream* out) {
    *out << c.label;
}

std::string Old(int index) {
    std::string text(3000 + 1000 * index, static_cast<char>('a' + index));
    for (std::size_t at = 100; at + 3 <= text.size(); at += 700) {
        text.replace(at, 3, "alt");
    }
    return text;
}

std::string New(std::string text) {
    for (std::size_t at; (at = text.find("alt")) != std::string::npos;) {
        text.replace(at, 3, "neu!");
    }
    return text;
}

std::string Quoted(const std::string& name) {
    return sys::ToProgramEncoding("»") + name + sys::ToProgramEncoding("«");
}

class FailedFlushTest : public testing::TestWithParam<FlushCase> {
protected:
    void SetUp() override { SetStateHome(folder_.Path()); }
    void TearDown() override {
        sys::ActiveFileSeam = nullptr;
        ProgramRewriteGroup().SetStreamingFrom(8u << 20);
        CloseJournal();
        SetStateHome("");
    }

    static void SetStateHome(const std::string& folder) {
#ifdef _WIN32
        ::_putenv_s("LOCALAPPDATA", folder.c_str());
#else
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
#endif
    }

    // Rewrites the files as the replace does, in one group, as small as they are; the error it
    // ends with, or "".
    static std::string RewriteGroup(const std::vector<std::string>& names) {
        try {
            testsupport::FixedTexts sink("alt", "neu!");
            ReplaceInFiles(names, sink);
        } catch (const sys::InOutError& error) {
            RetireToldRollBacks(); // as once the error has been shown
            return error.what();
        }
        return "";
    }

    bool JournalKept() const {
        const std::string journals = JournalFolder();
        if (!std::filesystem::exists(journals)) {
            return false;
        }
        for (const auto& entry : std::filesystem::directory_iterator(journals)) {
            if (entry.path().extension() == ".wwj") {
                return true;
            }
        }
        return false;
    }

    TempFolder folder_;
};

TEST_P(FailedFlushTest, NoFileCountsAsRewrittenAfterAFailedFlush) {
    const FlushCase& c = GetParam();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(folder_ / ("datei-" + std::to_string(i) + ".txt"));
        WriteBytes(names.back(), Old(i));
    }
    if (c.streamed) {
        ProgramRewriteGroup().SetStreamingFrom(1);
    }
    sys::FileSeam seam;
    seam.failFlushes = c.failingFlushes;
    seam.failErrno = EIO;
    sys::ActiveFileSeam = &seam;
    const std::string error = RewriteGroup(names);
    sys::ActiveFileSeam = nullptr;
    if (c.outcome != Outcome::FirstWaits && !JournalPath().empty()) {
        // Nothing of the originals lingers in the state folder while the program runs.
        const std::string journal = ReadBytes(JournalPath());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(journal.find(Old(i).substr(0, 1000)), std::string::npos) << i;
        }
    }
    CloseJournal();

    for (int i = 0; i < 3; ++i) {
        const std::string now = ReadBytes(names[static_cast<std::size_t>(i)]);
        const bool old = now == Old(i);
        const bool waits = c.outcome == Outcome::FirstWaits && i == 0;
        if (c.outcome == Outcome::Rewritten) {
            EXPECT_TRUE(now == New(Old(i))) << names[static_cast<std::size_t>(i)];
        } else {
            EXPECT_TRUE(old) << names[static_cast<std::size_t>(i)] << " is not old";
        }
        const std::string quoted = Quoted(names[static_cast<std::size_t>(i)]);
        switch (c.outcome) {
        case Outcome::PutBack:
        case Outcome::FirstWaits:
            EXPECT_NE(error.find(quoted), std::string::npos) << error;
            break;
        default:
            break;
        }
        if (waits) {
            EXPECT_NE(error.find(quoted + sys::ToProgramEncoding(" liegt im Journal")),
                      std::string::npos)
                << error;
        }
    }
    switch (c.outcome) {
    case Outcome::Untouched:
        EXPECT_NE(error.find(sys::ToProgramEncoding("Das Journal im Ordner")), std::string::npos)
            << error;
        break;
    case Outcome::PutBack:
        EXPECT_NE(error.find(sys::ToProgramEncoding("haben wieder ihren alten Inhalt")),
                  std::string::npos)
            << error;
        break;
    case Outcome::FirstWaits:
        EXPECT_NE(error.find(sys::ToProgramEncoding("beim nächsten Start zurückgeschrieben")),
                  std::string::npos)
            << error;
        break;
    case Outcome::Rewritten:
        EXPECT_EQ(error, "");
        break;
    }
    // Only a file whose original could not be made durable keeps the journal.
    EXPECT_EQ(JournalKept(), c.outcome == Outcome::FirstWaits);
    if (c.outcome == Outcome::FirstWaits) {
        // The next start puts back whatever a later pass would make of it.
        const std::string again = RewriteGroup({names[0]});
        EXPECT_NE(again.find(Quoted(names[0]) + " steht noch im Journal " + Quoted(JournalPath())),
                  std::string::npos)
            << again;
        EXPECT_TRUE(ReadBytes(names[0]) == Old(0));
    }
    RecoverLeftoverJournals();
    EndRecovery();
    for (int i = 0; i < 3 && c.outcome != Outcome::Rewritten; ++i) {
        EXPECT_TRUE(ReadBytes(names[static_cast<std::size_t>(i)]) == Old(i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, FailedFlushTest,
    testing::Values(FlushCase{"the journal's seal", {1}, false, Outcome::Untouched},
                    FlushCase{"the files' flush", {2}, false, Outcome::PutBack},
                    FlushCase{"the files' flush, streamed", {2}, true, Outcome::PutBack},
                    FlushCase{"the journal's end", {5}, false, Outcome::Rewritten},
                    // 5 takes what the first file's failure left pending, 6 notes in the journal
                    // that it goes back, 7 flushes its original. Last, since the journal it
                    // keeps stays with this process.
                    FlushCase{"the files' flush, then the first original's",
                              {2, 7},
                              false,
                              Outcome::FirstWaits}),
    [](const testing::TestParamInfo<FlushCase>& info) {
        std::string name;
        for (const char* at = info.param.label; *at != '\0'; ++at) {
            if (std::isalnum(static_cast<unsigned char>(*at))) {
                name += *at;
            }
        }
        return name;
    });

} // namespace
