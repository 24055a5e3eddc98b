// The state folder and its journals are trusted only when they are the user's own: a real
// folder and regular files, of the user running the program, writable by nobody else. A
// journal planted there by another user would otherwise make the next start write the bytes it
// holds into any file the user may write. As root, since root is the one such a journal harms
// most: "another owner" is a folder or file given to another user number.
#include "tests/engine/RewriteChild.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>

using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace fs = std::filesystem;

namespace {

constexpr uid_t OtherUser = 4321;
const std::string Planted = "planted journal";

class StateFolderTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "giving files to another user needs root";
        }
        ::mkdir(Parent().c_str(), 0700);
    }

    std::string Parent() const { return folder_ / "state"; }
    std::string State() const { return folder_ / "state/wandelwerk"; }
    std::string Refusal() const {
        return "Der Ordner »" + State() + "« für die Journale von Wandelwerk ist nicht sicher";
    }

    struct Ended {
        int status;
        std::string output;
    };

    Ended Run(const std::vector<std::string>& args) const {
        ChildProcess child(REWRITE_CHILD, args, testsupport::ProgramEnvironment(folder_));
        child.Wait();
        return {child.ExitCode(), child.Output()};
    }

    // A real journal, as a crash in the middle of overwriting victim leaves it: it holds the
    // victim's original content, "planted journal". The victim then gets the user's own bytes.
    std::string MakeJournal() {
        const TempFolder maker;
        WriteBytes(victim_, Planted + std::string(5000, '.'));
        ChildProcess pass(
            REWRITE_CHILD, {"replace", "planted", "PLANTED", victim_},
            testsupport::ProgramEnvironment(maker, {"WANDELWERK_STOP_WHEN_WRITING=1"}));
        EXPECT_EQ(pass.ReadLine(), "writing");
        EXPECT_TRUE(pass.WaitUntilStopped());
        std::string journal;
        for (const auto& entry : fs::directory_iterator(maker / "state/wandelwerk")) {
            if (entry.path().extension() == ".wwj") {
                journal = ReadBytes(entry.path());
            }
        }
        ::kill(pass.Pid(), SIGKILL);
        pass.Wait();
        WriteBytes(victim_, userBytes_);
        EXPECT_GT(journal.size(), Planted.size());
        return journal;
    }

    TempFolder folder_;
    const std::string victim_ = folder_ / "victim.txt";
    const std::string userBytes_ = "the user's own bytes";
};

// How an unsafe state folder comes about; returns the folder whose content the refusal must
// leave alone.
struct FolderCase {
    const char* label;
    std::function<std::string(const std::string& state, const std::string& elsewhere)> make;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.label;
}

std::string MakeFolder(const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
    return path;
}

const FolderCase FolderCases[] = {
    {"OpenToAll", [](const std::string& s, const std::string&) { return MakeFolder(s, 0777); }},
    {"GroupWritable", [](const std::string& s, const std::string&) { return MakeFolder(s, 0770); }},
    {"AnotherOwner",
     [](const std::string& s, const std::string&) {
         MakeFolder(s, 0700);
         EXPECT_EQ(::chown(s.c_str(), OtherUser, OtherUser), 0);
         return s;
     }},
    {"ALinkToAFolderOfTheUser",
     [](const std::string& s, const std::string& elsewhere) {
         MakeFolder(elsewhere, 0700);
         fs::create_directory_symlink(elsewhere, s);
         return elsewhere;
     }},
};

class UnsafeFolderTest : public StateFolderTest, public testing::WithParamInterface<FolderCase> {};

// A journal planted in the folder is not obeyed, and no rewrite starts: both end with the
// German refusal naming the folder, and neither the files nor the folder change.
TEST_P(UnsafeFolderTest, RefusesToRollBackAndToRewrite) {
    const std::string journal = MakeJournal();
    const std::string holder = GetParam().make(State(), folder_ / "elsewhere");
    WriteBytes(holder + "/journal-99999-0.wwj", journal);
    const std::string target = folder_ / "target.txt";
    WriteBytes(target, "alt und alt");

    const Ended start = Run({"recover"});
    EXPECT_EQ(start.status, 0);
    EXPECT_NE(start.output.find(Refusal()), std::string::npos) << start.output;
    // Nothing was looked into, so nothing is said of files put back or of a crash.
    EXPECT_EQ(start.output.find("beim letzten Mal beendet"), std::string::npos) << start.output;
    EXPECT_EQ(ReadBytes(victim_), userBytes_);

    const Ended pass = Run({"replace", "alt", "neu", target});
    EXPECT_EQ(pass.status, 3) << pass.output;
    EXPECT_NE(pass.output.find("error " + std::to_string(EACCES) + ": Das Journal im Ordner »" +
                               State() + "« lässt sich nicht schreiben (" + Refusal()),
              std::string::npos)
        << pass.output;
    EXPECT_EQ(ReadBytes(target), "alt und alt");
    EXPECT_EQ(ReadBytes(victim_), userBytes_);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(holder)) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{"journal-99999-0.wwj"});
    EXPECT_TRUE(ReadBytes(holder + "/journal-99999-0.wwj") == journal);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnsafeFolderTest, testing::ValuesIn(FolderCases),
                         [](const auto& info) { return info.param.label; });

// How a journal entry in a sound folder comes about.
struct JournalCase {
    const char* label;
    std::function<void(const std::string& path, const std::string& journal,
                       const std::string& elsewhere)>
        make;
    bool obeyed;
};

void PrintTo(const JournalCase& c, std::ostream* out) {
    *out << c.label;
}

const JournalCase JournalCases[] = {
    {"TheUsersOwn",
     [](const std::string& p, const std::string& j, const std::string&) { WriteBytes(p, j); },
     true},
    {"ALinkToAJournal",
     [](const std::string& p, const std::string& j, const std::string& elsewhere) {
         WriteBytes(elsewhere, j);
         ::chmod(elsewhere.c_str(), 0600);
         fs::create_symlink(elsewhere, p);
     },
     false},
    {"AFifo",
     [](const std::string& p, const std::string&, const std::string&) {
         ::mkfifo(p.c_str(), 0600);
     },
     false},
    {"AnotherOwners",
     [](const std::string& p, const std::string& j, const std::string&) {
         WriteBytes(p, j);
         ::chmod(p.c_str(), 0600);
         EXPECT_EQ(::chown(p.c_str(), OtherUser, OtherUser), 0);
     },
     false},
    {"GroupWritable",
     [](const std::string& p, const std::string& j, const std::string&) {
         WriteBytes(p, j);
         ::chmod(p.c_str(), 0620);
     },
     false},
};

class JournalEntryTest : public StateFolderTest, public testing::WithParamInterface<JournalCase> {};

// Only the user's own regular journal is rolled back; any other entry is named in the refusal
// and left as it is, and the file it names keeps the user's bytes.
TEST_P(JournalEntryTest, OnlyTheUsersOwnJournalIsRolledBack) {
    const std::string journal = MakeJournal();
    MakeFolder(State(), 0700);
    const std::string entry = State() + "/journal-99999-0.wwj";
    GetParam().make(entry, journal, folder_ / "elsewhere.wwj");

    const Ended start = Run({"recover"});
    EXPECT_EQ(start.status, 0);
    if (GetParam().obeyed) {
        EXPECT_NE(start.output.find("»" + victim_ + "«"), std::string::npos) << start.output;
        EXPECT_EQ(ReadBytes(victim_).rfind(Planted, 0), 0u);
        return;
    }
    EXPECT_NE(start.output.find(Refusal() + ": »journal-99999-0.wwj« darin"), std::string::npos)
        << start.output;
    EXPECT_EQ(ReadBytes(victim_), userBytes_);
    struct stat status;
    EXPECT_EQ(::lstat(entry.c_str(), &status), 0) << "the entry was removed";
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalEntryTest, testing::ValuesIn(JournalCases),
                         [](const auto& info) { return info.param.label; });

// How a folder above the state folder is set up: its mode and owner, and whether that lets
// another user rename the state folder away.
struct AboveCase {
    const char* label;
    bool grandparent; // the folder above $XDG_STATE_HOME rather than $XDG_STATE_HOME itself
    mode_t mode;
    uid_t owner;     // 0: the user running the test (root)
    const char* why; // "" when the folder is safe
};

void PrintTo(const AboveCase& c, std::ostream* out) {
    *out << c.label;
}

class FolderAboveTest : public StateFolderTest, public testing::WithParamInterface<AboveCase> {};

// An unsafe folder above the state folder is named in the refusal: no state folder is made
// for a rewrite, and a journal in an existing one is not obeyed. A sticky folder open to all
// (as /tmp) lets nobody but an entry's owner rename it, so it is fine.
TEST_P(FolderAboveTest, AnUnsafeFolderAboveIsRefusedAndNamed) {
    const AboveCase& c = GetParam();
    const std::string journal = MakeJournal();
    const std::string above = c.grandparent ? folder_.Path() : Parent();
    ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(above.c_str(), c.owner, c.owner), 0);
    const std::string refusal = Refusal() + ": der Ordner »" + above + "« darüber " + c.why;
    const std::string target = folder_ / "target.txt";
    WriteBytes(target, "alt und alt");
    // A state folder made and removed again leaves its parent's modification time changed.
    constexpr time_t LongAgo = 946684800;
    const struct timespec times[2] = {{LongAgo, 0}, {LongAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Parent().c_str(), times, 0), 0);

    const Ended pass = Run({"replace", "alt", "neu", target});
    if (*c.why == '\0') {
        EXPECT_EQ(pass.status, 0) << pass.output;
        EXPECT_EQ(ReadBytes(target), "neu und neu");
    } else {
        EXPECT_EQ(pass.status, 3) << pass.output;
        EXPECT_NE(pass.output.find(refusal), std::string::npos) << pass.output;
        EXPECT_EQ(ReadBytes(target), "alt und alt");
        EXPECT_FALSE(fs::exists(State())) << "the state folder was made";
        struct stat parent {};
        ASSERT_EQ(::stat(Parent().c_str(), &parent), 0);
        EXPECT_EQ(parent.st_mtim.tv_sec, LongAgo) << "something was made in " << Parent();
    }

    MakeFolder(State(), 0700);
    WriteBytes(State() + "/journal-99999-0.wwj", journal);
    const Ended start = Run({"recover"});
    EXPECT_EQ(start.status, 0);
    if (*c.why == '\0') {
        EXPECT_EQ(ReadBytes(victim_).rfind(Planted, 0), 0u) << start.output;
    } else {
        EXPECT_NE(start.output.find(refusal), std::string::npos) << start.output;
        EXPECT_EQ(ReadBytes(victim_), userBytes_);
        EXPECT_TRUE(ReadBytes(State() + "/journal-99999-0.wwj") == journal);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderAboveTest,
                         testing::Values(AboveCase{"ParentOpenToAll", false, 0777, 0,
                                                   "ist auch für andere Benutzer beschreibbar"},
                                         AboveCase{"ParentGroupWritable", false, 0770, 0,
                                                   "ist auch für andere Benutzer beschreibbar"},
                                         AboveCase{"ParentStickyOpenToAll", false, 01777, 0, ""},
                                         AboveCase{"ParentOfAnotherOwner", false, 0755, OtherUser,
                                                   "gehört einem anderen Benutzer (Nummer 4321)"},
                                         AboveCase{"GrandparentOpenToAll", true, 0777, 0,
                                                   "ist auch für andere Benutzer beschreibbar"}),
                         [](const auto& info) { return info.param.label; });

struct VolatileCase {
    const char* label;
    bool fileOnTmpfs;
};

void PrintTo(const VolatileCase& c, std::ostream* out) {
    *out << c.label;
}

class VolatileFolderTest : public StateFolderTest,
                           public testing::WithParamInterface<VolatileCase> {};

// A state folder on a tmpfs forgets the journal at a power cut: a file on a disk is refused
// before its first byte is overwritten; a file on a tmpfs itself loses nothing more by it.
TEST_P(VolatileFolderTest, AFileOnADiskIsNotRewrittenWithAJournalThatForgets) {
    struct statfs system;
    ASSERT_EQ(::statfs(folder_.Path().c_str(), &system), 0);
    if (system.f_type == 0x01021994 /* tmpfs */) {
        GTEST_SKIP() << "the temporary folder is a tmpfs itself";
    }
    const std::string files = folder_ / "files";
    ::mkdir(files.c_str(), 0700);
    const std::string target = files + "/target.txt";
    const bool fileOnTmpfs = GetParam().fileOnTmpfs;
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", Parent().c_str(), "tmpfs", 0, "size=1m") != 0 ||
            (fileOnTmpfs && ::mount("tmpfs", files.c_str(), "tmpfs", 0, "size=1m") != 0)) {
            return "SKIP: cannot mount a tmpfs here";
        }
        WriteBytes(target, "alt und alt");
        const Ended pass = Run({"replace", "alt", "neu", target});
        if (fileOnTmpfs) {
            return pass.status == 0 && ReadBytes(target) == "neu und neu"
                       ? ""
                       : "not rewritten: " + pass.output;
        }
        if (pass.status != 3 ||
            pass.output.find("Der Ordner »" + State() +
                             "« für die Journale von Wandelwerk liegt im Arbeitsspeicher") ==
                std::string::npos ||
            pass.output.find("die Datei »" + target + "« wurde nicht überschrieben") ==
                std::string::npos) {
            return "unexpected end: " + pass.output;
        }
        return ReadBytes(target) == "alt und alt" ? "" : "the file changed";
    }));
}

INSTANTIATE_TEST_SUITE_P(Files, VolatileFolderTest,
                         testing::Values(VolatileCase{"FileOnADisk", false},
                                         VolatileCase{"FileOnATmpfsToo", true}),
                         [](const auto& info) { return info.param.label; });

} // namespace
