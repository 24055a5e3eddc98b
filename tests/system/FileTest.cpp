/*
 * Checks how sys::File opens, writes, reserves and flushes on a POSIX system, and how errno values
 * become an InOutError. The error tables call RaiseInOutError directly; the open cases prepare a
 * name, bind it and try both ways of opening it. Tests that need to steer or record the system
 * calls point the global ActiveFileSeam at a local FileSeam and clear it before that object goes.
 * The descriptor limit is lowered in a child, so that the other tests keep theirs.
 */
#include "system/File.h"

#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/support/FileChecks.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

using testsupport::OpenDescriptorCount;
using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

using Kind = sys::InOutErrorKind;

struct ErrorCase {
    int errnoValue;
    Kind kind;
    std::string message;
};

class InOutErrorTest : public testing::TestWithParam<ErrorCase> {};

// Checks the kind twice, from InOutErrorKindOf alone and from the raised error, so that the two
// cannot drift apart.
TEST_P(InOutErrorTest, CarriesKindTheSystemsNumberAndGermanMessageNamingTheFile) {
    const ErrorCase& expected = GetParam();
    EXPECT_EQ(sys::InOutErrorKindOf(expected.errnoValue), expected.kind);
    try {
        sys::RaiseInOutError(expected.errnoValue, "/tmp/x/a.txt");
        FAIL() << "nothing raised";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), expected.kind);
        EXPECT_EQ(error.Number(), expected.errnoValue);
        EXPECT_STREQ(error.what(), expected.message.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ErrnoTable, InOutErrorTest,
    testing::Values(
        ErrorCase{ENOENT, Kind::FileNotFound, "Datei nicht gefunden: »/tmp/x/a.txt«"},
        ErrorCase{ENOTDIR, Kind::InvalidName,
                  "Ungültiger Dateiname (ein Teil des Pfades ist kein Ordner): »/tmp/x/a.txt«"},
        ErrorCase{ENAMETOOLONG, Kind::InvalidName,
                  "Ungültiger Dateiname (Name zu lang): »/tmp/x/a.txt«"},
        ErrorCase{EINVAL, Kind::InvalidName, "Ungültiger Dateiname: »/tmp/x/a.txt«"},
        ErrorCase{EILSEQ, Kind::InvalidName, "Ungültiger Dateiname: »/tmp/x/a.txt«"},
        ErrorCase{EMFILE, Kind::TooManyOpenFiles, "Zu viele geöffnete Dateien: »/tmp/x/a.txt«"},
        ErrorCase{ENFILE, Kind::TooManyOpenFiles, "Zu viele geöffnete Dateien: »/tmp/x/a.txt«"},
        ErrorCase{EACCES, Kind::AccessDenied, "Zugriff verweigert: »/tmp/x/a.txt«"},
        ErrorCase{EPERM, Kind::AccessDenied, "Zugriff verweigert: »/tmp/x/a.txt«"},
        ErrorCase{EROFS, Kind::AccessDenied,
                  "Zugriff verweigert (Dateisystem ist schreibgeschützt): »/tmp/x/a.txt«"},
        ErrorCase{EISDIR, Kind::AccessDenied,
                  "Zugriff verweigert (ist ein Ordner): »/tmp/x/a.txt«"},
        ErrorCase{ETXTBSY, Kind::AccessDenied,
                  "Zugriff verweigert (Programmdatei wird gerade ausgeführt): »/tmp/x/a.txt«"},
        // "Already exists" is a kind for callers but shows its number like any other failure.
        ErrorCase{EEXIST, Kind::AlreadyExists,
                  "Ein-/Ausgabefehler 17 (Datei existiert bereits): »/tmp/x/a.txt«"},
        ErrorCase{ENOSPC, Kind::Other,
                  "Ein-/Ausgabefehler 28 (kein Speicherplatz mehr auf dem Datenträger): "
                  "»/tmp/x/a.txt«"},
        ErrorCase{EDQUOT, Kind::Other,
                  "Ein-/Ausgabefehler 122 (Speicherplatzkontingent überschritten): »/tmp/x/a.txt«"},
        ErrorCase{EFBIG, Kind::Other, "Ein-/Ausgabefehler 27 (Datei zu groß): »/tmp/x/a.txt«"},
        ErrorCase{ELOOP, Kind::Other,
                  "Ein-/Ausgabefehler 40 (zu viele symbolische Verknüpfungen): »/tmp/x/a.txt«"},
        // EIO is errno 5 and EINTR errno 4, the numbers Windows gives access denied and too
        // many open files: neither takes that kind.
        ErrorCase{
            EIO, Kind::Other,
            "Ein-/Ausgabefehler 5 (Lese- oder Schreibfehler des Datenträgers): »/tmp/x/a.txt«"},
        ErrorCase{EINTR, Kind::Other,
                  "Ein-/Ausgabefehler 4 (Systemaufruf unterbrochen): »/tmp/x/a.txt«"},
        ErrorCase{ESRCH, Kind::Other,
                  "Ein-/Ausgabefehler 3 (" + std::string(std::strerror(ESRCH)) +
                      "): »/tmp/x/a.txt«"},
        // A number without a German reason keeps the system's own text.
        ErrorCase{EHWPOISON, Kind::Other,
                  "Ein-/Ausgabefehler " + std::to_string(EHWPOISON) + " (" +
                      std::strerror(EHWPOISON) + "): »/tmp/x/a.txt«"}));

// Every number a user can meet with files reads in German: the system's English text
// never shows, and the number stays in the message for a support call.
class GermanReasonTest : public testing::TestWithParam<int> {};

// The text must lack what strerror says, hold a bracketed reason and end with the name. For
// ENOSPC, "Ein-/Ausgabefehler 28 (kein Speicherplatz mehr auf dem Datenträger): »f«" meets all
// three.
TEST_P(GermanReasonTest, ShowsNoSystemText) {
    const int errnoValue = GetParam();
    try {
        sys::RaiseInOutError(errnoValue, "f");
        FAIL() << "nothing raised";
    } catch (const sys::InOutError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find(std::strerror(errnoValue)), std::string::npos) << message;
        EXPECT_NE(message.find(" ("), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with(": »f«")) << message;
    }
}

// Numbers whose message has no brackets, such as ENOENT and EACCES, cannot stand here, because the
// test looks for " (". EHWPOISON cannot either, as it shows the system's text.
INSTANTIATE_TEST_SUITE_P(FileErrors, GermanReasonTest,
                         testing::Values(ENOSPC, EDQUOT, EFBIG, EIO, ELOOP, EROFS, ETXTBSY, EBUSY,
                                         ENXIO, ENODEV, EOVERFLOW, ESTALE, ENOMEM, EMLINK, EXDEV,
                                         EISDIR, ENOTDIR, ENAMETOOLONG, EAGAIN, EINTR, ENOLCK,
                                         EDEADLK, EEXIST, EOPNOTSUPP, ENOSYS, ESPIPE, EBADF,
                                         ETIMEDOUT, ENOTCONN, EHOSTDOWN, ENOLINK, EREMOTEIO,
                                         EUCLEAN, EBADMSG, ENOMEDIUM, EMEDIUMTYPE, ENOKEY,
                                         ECANCELED, ENOBUFS));

// Each case prepares a name in the folder and says which error opening it must raise.
struct OpenCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string label;
    // Returns the path to open, or "" when this machine lacks it, which skips the test.
    std::function<std::string(const TempFolder&)> prepare;
    // FileNotFound also tells the OpenOrCreate test that opening must succeed by creating the
    // file.
    Kind kind;
};

// GoogleTest prints parameters with this; without it a failing case would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const OpenCase& c) {
    return out << c.label;
}

std::string RegularFile(const TempFolder& folder) {
    WriteBytes(folder / "plain", "content");
    return folder / "plain";
}

// The path when it exists here, "" otherwise.
std::string Existing(const std::string& path) {
    // F_OK asks only whether the name exists, so a setting that this user may not write still
    // gives its path.
    return ::access(path.c_str(), F_OK) == 0 ? path : "";
}

// NameTooLong has one part of 256 bytes, one more than the usual Linux limit of 255. With the
// slash it is 257 bytes, which Bind still keeps whole, so no cut hides the error.
// ThroughRegularFile needs the plain file to exist; otherwise the error would be a missing name.
const OpenCase OpenCases[] = {
    {"Missing", [](const TempFolder& f) { return f / "missing.txt"; }, Kind::FileNotFound},
    {"ThroughRegularFile", [](const TempFolder& f) { return RegularFile(f) + "/inner.txt"; },
     Kind::InvalidName},
    {"NameTooLong", [](const TempFolder&) { return "/" + std::string(256, 'a'); },
     Kind::InvalidName},
    {"Directory", [](const TempFolder& f) { return f.Path(); }, Kind::AccessDenied},
    {"Fifo",
     [](const TempFolder& f) {
         ::mkfifo((f / "fifo").c_str(), 0666);
         return f / "fifo";
     },
     Kind::AccessDenied},
    {"Socket",
     [](const TempFolder& f) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = f / "socket";
         // copy writes no terminator; the zeroed address and the spare last byte supply it.
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(s);
         return path;
     },
     Kind::AccessDenied},
    {"DeviceZero", [](const TempFolder&) { return std::string("/dev/zero"); }, Kind::AccessDenied},
    // Kernel settings look like regular files; writing one back would change the setting.
    {"KernelSettingInProc", [](const TempFolder&) { return Existing("/proc/sys/kernel/hostname"); },
     Kind::AccessDenied},
    {"KernelSettingInSys",
     [](const TempFolder&) { return Existing("/sys/kernel/mm/transparent_hugepage/enabled"); },
     Kind::AccessDenied},
    {"ControlGroupSetting",
     [](const TempFolder&) { return Existing("/sys/fs/cgroup/pids/notify_on_release"); },
     Kind::AccessDenied},
    {"ReadOnlyMode",
     [](const TempFolder& f) {
         const std::string path = RegularFile(f);
         ::chmod(path.c_str(), 0444);
         return path;
     },
     Kind::AccessDenied},
    {"NoWriteBitButExecute",
     [](const TempFolder& f) {
         const std::string path = RegularFile(f);
         ::chmod(path.c_str(), 0555);
         return path;
     },
     Kind::AccessDenied},
};

class OpenRefusalTest : public testing::TestWithParam<OpenCase> {
protected:
    // A refused FIFO or device must not block; if it does, the alarm ends the test.
    void SetUp() override { ::alarm(20); }
    // Cancels the alarm, which belongs to the whole process and would otherwise end a later test.
    void TearDown() override { ::alarm(0); }
    TempFolder folder_;
};

TEST_P(OpenRefusalTest, OpenExistingRaisesItsKindAndLeavesNothingOpen) {
    const std::string path = GetParam().prepare(folder_);
    if (path.empty()) {
        GTEST_SKIP() << "not on this machine";
    }
    // Counted after prepare and before the open, so a descriptor lost on the refusal path shows as
    // a difference.
    const int descriptors = OpenDescriptorCount();
    sys::File file;
    file.Bind(path);
    try {
        file.OpenExisting();
        FAIL() << "opened " << path;
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), GetParam().kind) << error.what();
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Runs the same cases through OpenOrCreate: only a missing name may lead to an open file, and each
// other refusal must keep the kind that OpenExisting gives.
TEST_P(OpenRefusalTest, OpenOrCreateRefusesAllButMissingFiles) {
    const std::string path = GetParam().prepare(folder_);
    if (path.empty()) {
        GTEST_SKIP() << "not on this machine";
    }
    sys::File file;
    file.Bind(path);
    if (GetParam().kind == Kind::FileNotFound) {
        file.OpenOrCreate();
        EXPECT_TRUE(file.IsOpen());
        file.Close();
        return;
    }
    try {
        file.OpenOrCreate();
        FAIL() << "opened " << path;
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), GetParam().kind) << error.what();
    }
    EXPECT_FALSE(file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Names, OpenRefusalTest, testing::ValuesIn(OpenCases),
                         [](const auto& info) { return info.param.label; });

TEST(FileTest, TooManyOpenFilesIsItsOwnKind) {
    TempFolder folder;
    const std::string path = RegularFile(folder);
    // The lowered limit and the used-up descriptors end with the child. The body returns "" for
    // success and a reason otherwise.
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        // Soft and hard limit are both 16, so descriptors 0 to 15 are all there can be.
        const rlimit limit{16, 16};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return "setrlimit failed";
        }
        // Duplicates descriptor 0 until the table is full and dup fails; this needs descriptor 0
        // to be open. The next open then meets EMFILE, the process's own limit, and not ENFILE,
        // the system's.
        while (::dup(0) >= 0) {
        }
        sys::File file;
        file.Bind(path);
        try {
            file.OpenExisting();
        } catch (const sys::InOutError& error) {
            return error.Kind() == Kind::TooManyOpenFiles && error.Number() == EMFILE
                       ? ""
                       : std::string("wrong error: ") + error.what();
        }
        return "opened beyond the descriptor limit";
    }));
}

TEST(FileTest, BindKeepsAtMost259Bytes) {
    sys::File file;
    file.Bind(std::string(300, 'n'));
    EXPECT_EQ(file.Name(), std::string(259, 'n'));
    file.Bind(std::string(255, 'k'));
    EXPECT_EQ(file.Name(), std::string(255, 'k'));
}

TEST(FileTest, OpenOrCreateKeepsContentAndCreatesWithUmask) {
    TempFolder folder;
    // umask belongs to the whole process, so the old value is put back as soon as the file exists.
    const mode_t oldMask = ::umask(027);
    sys::File file;
    file.Bind(folder / "new.txt");
    file.OpenOrCreate();
    file.Close();
    ::umask(oldMask);
    struct stat status;
    ASSERT_EQ(::stat((folder / "new.txt").c_str(), &status), 0);
    // 0666 less the mask 027 is 0640; 07777 drops the file type bits from the mode.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    WriteBytes(folder / "old.txt", "kept as it is");
    file.Bind(folder / "old.txt");
    file.OpenOrCreate();
    // Thirteen bytes are the whole old text, so opening did not truncate it.
    EXPECT_EQ(file.Size(), 13u);
    file.Close();
    EXPECT_EQ(ReadBytes(folder / "old.txt"), "kept as it is");
}

TEST(FileTest, ShortWriteIsCompleted) {
    TempFolder folder;
    sys::FileSeam seam;
    // The first write takes 3 of the 10 bytes, so Write must come back with the other 7: two
    // calls, and no byte lost or repeated.
    seam.shortWrite = 1;
    seam.shortWriteBytes = 3;
    sys::ActiveFileSeam = &seam;
    sys::File file;
    file.Bind(folder / "short.txt");
    file.OpenOrCreate();
    file.Write("abcdefghij", 10);
    file.Close();
    // Cleared before the local seam goes out of scope, as the global pointer would otherwise
    // dangle.
    sys::ActiveFileSeam = nullptr;
    EXPECT_EQ(seam.writeCalls, 2);
    EXPECT_EQ(ReadBytes(folder / "short.txt"), "abcdefghij");
}

TEST(FileTest, ReserveKeepsLengthAndContent) {
    TempFolder folder;
    WriteBytes(folder / "f", "12345");
    sys::File file;
    file.Bind(folder / "f");
    file.OpenExisting();
    // Asks for 1,048,576 bytes of space for a file of 5; the length must stay 5, or readers would
    // see padding at the end.
    file.Reserve(1 << 20);
    EXPECT_EQ(file.Size(), 5u);
    file.Close();
    EXPECT_EQ(ReadBytes(folder / "f"), "12345");
}

TEST(FileTest, OperationsOnAClosedHandleRaise) {
    sys::File file;
    file.Bind("closed");
    char byte;
    EXPECT_THROW(file.Read(&byte, 1), sys::InOutError);
    EXPECT_THROW(file.Write("x", 1), sys::InOutError);
}

// More files than are flushed at once, so that every flushing thread takes several.
class FlushTogetherTest : public testing::TestWithParam<int> {};

TEST_P(FlushTogetherTest, FlushesEveryFileAndRaisesTheFirstFailureInOrder) {
    TempFolder folder;
    std::vector<std::unique_ptr<sys::File>> files;
    std::vector<sys::File*> handles;
    for (int i = 0; i < 40; ++i) {
        auto file = std::make_unique<sys::File>();
        // Adding 100 gives each name three digits, file-100 to file-139, so a search for one name
        // cannot match part of another.
        file->Bind(folder / ("file-" + std::to_string(100 + i) + ".txt"));
        file->OpenOrCreate();
        file->Write("content", 7);
        handles.push_back(file.get());
        files.push_back(std::move(file));
    }
    const int failing = GetParam();
    if (failing >= 0) {
        files[failing]->Close();
        // With 30 the second closed file is index 39, the last of 40; a larger parameter would run
        // past the end. Another thread may meet the later failure first, yet the earlier one must
        // be raised.
        files[failing + 9]->Close();
    }
    // Set only now, so that the opening and writing above are not recorded.
    sys::FileSeam seam;
    sys::ActiveFileSeam = &seam;
    try {
        sys::File::FlushDataOfAll(handles);
        sys::ActiveFileSeam = nullptr;
        EXPECT_LT(failing, 0);
    } catch (const sys::InOutError& error) {
        sys::ActiveFileSeam = nullptr;
        ASSERT_GE(failing, 0) << error.what();
        EXPECT_NE(std::string(error.what()).find("file-" + std::to_string(100 + failing)),
                  std::string::npos)
            << error.what();
    }
    // All 40 flushes are attempted even when two fail: one failure must not leave other files
    // unflushed.
    EXPECT_EQ(seam.Calls(), std::vector<std::string>(40, "flush"));
}

// -1: none fails; else the first of two closed handles.
INSTANTIATE_TEST_SUITE_P(FileTest, FlushTogetherTest, testing::Values(-1, 0, 17, 30));

} // namespace
