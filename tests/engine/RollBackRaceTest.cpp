// A start's roll-back of a crashed run and another program's "suchen und ersetzen" over the
// same file, each paused by the test at the moment that lets the other in: a replace that the
// program reported as done is never undone by a roll-back, now or at a later start.
#include "tests/engine/RewriteChild.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const std::string Fragment = "alt";
const std::string CrashedReplacement = "neu!";
// The later pass replaces with another text, so that what it makes of a torn file is neither
// the crashed run's old nor its new content.
const std::string LaterReplacement = "xyz";

enum class Moment {
    // The start has locked the crashed journal and not yet the file.
    RollBackUnderWay,
    // The start has put the file back and holds the journal until the user is told; then it
    // is killed, and the next start rolls the journal back.
    RolledBackNotYetTold,
    // The pass is already past its start when the other run crashes on its second file.
    CrashAfterThePassStarted,
};

struct RaceCase {
    const char* label;
    Moment moment;
    bool sameFile; // whether the later pass names the crashed run's torn file
};

void PrintTo(const RaceCase& c, std::ostream* out) {
    *out << c.label;
}

class RollBackRaceTest : public testing::TestWithParam<RaceCase> {
protected:
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        return testsupport::ProgramEnvironment(folder_, extra);
    }

    std::string StateFolder() const { return folder_ / "state/wandelwerk"; }

    // A run of "suchen und ersetzen" over torn and second, killed in the middle of torn.
    void CrashInTheMiddleOfTorn() {
        ChildProcess crashed(REWRITE_CHILD,
                             {"replace", Fragment, CrashedReplacement, torn_, second_},
                             Environment({"WANDELWERK_STOP_AT_CHUNK=5"}));
        ASSERT_TRUE(crashed.WaitUntilStopped()) << "the run never reached its fifth chunk";
        ::kill(crashed.Pid(), SIGKILL);
        crashed.Wait();
        const std::string now = ReadBytes(torn_);
        ASSERT_TRUE(now != old_ && now != testsupport::Replaced(old_, CrashedReplacement));
    }

    std::unique_ptr<ChildProcess> StartStoppedBeforeLock(const std::vector<std::string>& args,
                                                         int lock) {
        auto child = std::make_unique<ChildProcess>(
            REWRITE_CHILD, args,
            Environment({"WANDELWERK_STOP_BEFORE_LOCK=" + std::to_string(lock)}));
        EXPECT_TRUE(child->WaitUntilStopped()) << "never asked for lock " << lock;
        return child;
    }

    std::string Recover() const {
        ChildProcess recover(REWRITE_CHILD, {"recover"}, Environment());
        recover.Wait();
        EXPECT_EQ(recover.ExitCode(), 0) << recover.Output();
        return recover.Output();
    }

    bool JournalsLeft() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(StateFolder(), ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("journal-", 0) == 0 && std::filesystem::file_size(entry.path()) > 0) {
                return true;
            }
        }
        return false;
    }

    TempFolder folder_;
    const std::string old_ = testsupport::TextWithFragments(20'000, 100, 't', 50);
    const std::string torn_ = folder_ / "torn.txt";
    const std::string second_ = folder_ / "second.txt";
    const std::string other_ = folder_ / "other.txt";
    const std::string before_ = folder_ / "before.txt";
};

TEST_P(RollBackRaceTest, AReplaceReportedAsDoneIsNeverUndone) {
    const RaceCase& race = GetParam();
    WriteBytes(torn_, old_);
    WriteBytes(second_, "alt im zweiten");
    WriteBytes(other_, old_);
    const std::string target = race.sameFile ? torn_ : other_;

    // The later pass, and what its file held when the pass took it.
    std::unique_ptr<ChildProcess> pass;
    std::string read;
    std::unique_ptr<ChildProcess> start;
    switch (race.moment) {
    case Moment::RollBackUnderWay:
    case Moment::RolledBackNotYetTold:
        CrashInTheMiddleOfTorn();
        if (HasFatalFailure()) {
            return;
        }
        // Its locks: the journal, the torn file, the other file of the journal.
        start =
            StartStoppedBeforeLock({"recover"}, race.moment == Moment::RollBackUnderWay ? 2 : 3);
        if (race.moment == Moment::RolledBackNotYetTold) {
            ASSERT_EQ(ReadBytes(torn_), old_) << "the stopped start had not put it back";
        }
        read = ReadBytes(target);
        pass = std::make_unique<ChildProcess>(
            REWRITE_CHILD, std::vector<std::string>{"replace", Fragment, LaterReplacement, target},
            Environment());
        pass->Wait();
        if (race.moment == Moment::RollBackUnderWay) {
            ::kill(start->Pid(), SIGCONT);
        } else {
            ::kill(start->Pid(), SIGKILL);
        }
        start->Wait();
        break;
    case Moment::CrashAfterThePassStarted:
        // Its first lock is that of the file before target, which the crashed run never names.
        WriteBytes(before_, "alt davor");
        pass = StartStoppedBeforeLock({"replace", Fragment, LaterReplacement, before_, target}, 1);
        CrashInTheMiddleOfTorn();
        if (HasFatalFailure()) {
            return;
        }
        read = ReadBytes(target);
        ::kill(pass->Pid(), SIGCONT);
        pass->Wait();
        break;
    }
    Recover();

    const std::string done = "summary: Es wurden ";
    const bool reportedDone = pass->Output().find(done) != std::string::npos;
    if (reportedDone) {
        EXPECT_TRUE(ReadBytes(target) == testsupport::Replaced(read, LaterReplacement))
            << "a replace reported as done was undone: " << pass->Output();
    }
    if (race.sameFile) {
        // Refused while a journal names the file; the roll-back gives it its old content.
        EXPECT_FALSE(reportedDone) << pass->Output();
        EXPECT_NE(pass->Output().find("Die Datei »" + torn_ + "« steht noch im Journal »" +
                                      StateFolder() + "/journal-"),
                  std::string::npos)
            << pass->Output();
        EXPECT_TRUE(ReadBytes(torn_) == old_);
    } else {
        EXPECT_TRUE(reportedDone) << pass->Output();
    }
    EXPECT_FALSE(JournalsLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, RollBackRaceTest,
    testing::Values(RaceCase{"RollBackUnderWay", Moment::RollBackUnderWay, true},
                    RaceCase{"RolledBackNotYetTold", Moment::RolledBackNotYetTold, true},
                    RaceCase{"CrashAfterThePassStarted", Moment::CrashAfterThePassStarted, true},
                    RaceCase{"RollBackUnderWayOfAnotherFile", Moment::RollBackUnderWay, false},
                    RaceCase{"CrashAfterThePassStartedOnAnotherFile",
                             Moment::CrashAfterThePassStarted, false}),
    [](const auto& info) { return info.param.label; });

} // namespace
