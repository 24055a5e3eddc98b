/*
 * Checks that whole files are read and overwritten in place, in the expected order of transfers,
 * and that a failed overwrite leaves the old content. A seam and a message pump write into one
 * list of calls, which the tests compare with exact sequences or search for writes. Faults come
 * from two sides: the seam makes chosen writes fail, and the system refuses through small disks,
 * limits and file flags. Tests that change mounts or limits do so in a child process, which
 * reports by returning a text, empty for success.
 */
#include "engine/WholeFile.h"

#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "tests/support/FileChecks.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#endif

using testsupport::AllByteValues;
using testsupport::OpenDescriptorCount;
using testsupport::ReadBytes;
#ifdef __linux__
using testsupport::RunInChild;
#endif
using testsupport::TempFolder;
using testsupport::WriteBytes;
using Calls = std::vector<std::string>;

namespace {

// Goes into the same list as the transfers, so a test can see that a pump came between two writes
// and not just how often it ran.
void RecordPump() {
    sys::ActiveFileSeam->calls.push_back("pump");
}

// Every test runs with a seam that records the transfers and a pump that records its calls.
class WholeFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The seam goes in before the pump, because RecordPump goes through ActiveFileSeam without
        // checking it for null.
        sys::ActiveFileSeam = &seam_;
        SetMessagePump(RecordPump);
    }
    void TearDown() override {
        // The pointer is cleared while seam_ still exists; left set, it would point into a
        // destroyed fixture during the next test. The two file objects outlive the fixture as
        // well, so each test must leave them closed.
        sys::ActiveFileSeam = nullptr;
        SetMessagePump(nullptr);
        EXPECT_FALSE(SourceFile.IsOpen());
        EXPECT_FALSE(TargetFile.IsOpen());
    }

    // The kind of error that fn raises, if it raises one.
    template <typename Fn> static std::optional<sys::InOutErrorKind> KindRaisedBy(Fn fn) {
        // An empty result means nothing was raised and so never equals an expected kind.
        // Exceptions of other types pass through and fail the test.
        try {
            fn();
        } catch (const sys::InOutError& error) {
            return error.Kind();
        }
        return std::nullopt;
    }

    TempFolder folder_;
    sys::FileSeam seam_;
};

struct ReadCase {
    std::size_t size;
    Calls calls;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.size << " bytes";
}

class ReadWholeFileTest : public WholeFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadWholeFileTest, ReadsBlocksUntilAReadDeliversNothing) {
    const std::string bytes = AllByteValues(GetParam().size);
    WriteBytes(folder_ / "in", bytes);
    // Content starts filled, so that the empty file shows the old text being dropped and not
    // merely overwritten or appended to.
    FileContent content = "left over from the previous file";
    ReadWholeFile(folder_ / "in", content);
    EXPECT_EQ(seam_.calls, GetParam().calls);
    EXPECT_TRUE(content == bytes);
    // Reserved once from the file's size, not grown by doubling.
    EXPECT_LT(content.capacity(), bytes.size() + 64);
}

// A short block does not end the reading, only a read of nothing does: 120000 bytes take 50000,
// 50000 and 20000, then one more read that delivers 0. The empty file needs just that last one.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadWholeFileTest,
    testing::Values(ReadCase{0, {"read 0"}}, ReadCase{1, {"read 1", "read 0"}},
                    ReadCase{50000, {"read 50000", "read 0"}},
                    ReadCase{120000, {"read 50000", "read 50000", "read 20000", "read 0"}}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

struct WriteCase {
    std::size_t size;
    Calls calls;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.size << " bytes";
}

class WriteWholeFileTest : public WholeFileTest, public testing::WithParamInterface<WriteCase> {};

// The old content is longer than every new one, so the cut at the end is seen too.
TEST_P(WriteWholeFileTest, WritesChunksWithAPumpAfterEachAndCutsToLength) {
    WriteBytes(folder_ / "out", std::string(5000, 'o'));
    const FileContent content = AllByteValues(GetParam().size, 3);
    WriteWholeFile(folder_ / "out", content);
    EXPECT_EQ(seam_.calls, GetParam().calls);
    EXPECT_TRUE(ReadBytes(folder_ / "out") == content);
}

// Room is reserved first and the length cut last, even for no bytes. Between them 2500 bytes go
// out as 1000, 1000 and 500, each followed by a pump. An exact multiple such as 2000 gets no empty
// write at the end.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WriteWholeFileTest,
    testing::Values(WriteCase{0, {"reserve 0", "truncate 0"}},
                    WriteCase{1, {"reserve 1", "write 1", "pump", "truncate 1"}},
                    WriteCase{2000,
                              {"reserve 2000", "write 1000", "pump", "write 1000", "pump",
                               "truncate 2000"}},
                    WriteCase{2500,
                              {"reserve 2500", "write 1000", "pump", "write 1000", "pump",
                               "write 500", "pump", "truncate 2500"}}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST_F(WholeFileTest, WritingAMissingNameCreatesIt) {
    WriteWholeFile(folder_ / "empty", "");
    WriteWholeFile(folder_ / "full", "abc");
    struct stat status;
    ASSERT_EQ(::stat((folder_ / "empty").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(ReadBytes(folder_ / "full"), "abc");
}

TEST_F(WholeFileTest, RoundTripCarriesEveryByteValue) {
    // The 124457 bytes divide evenly into neither the read blocks nor the write chunks, so both
    // end on a partial one. The zero bytes at the end would be lost if the content were handled as
    // a C string anywhere.
    const std::string bytes = AllByteValues(123457) + std::string(1000, '\0');
    WriteWholeFile(folder_ / "bytes", bytes);
    FileContent content;
    ReadWholeFile(folder_ / "bytes", content);
    ASSERT_TRUE(content == bytes);
    WriteWholeFile(folder_ / "bytes", content);
    EXPECT_TRUE(ReadBytes(folder_ / "bytes") == bytes);
}

#ifdef __linux__
TEST_F(WholeFileTest, TransferBufferStartsOnAPageBoundary) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(TransferBuffer) % ::sysconf(_SC_PAGESIZE), 0u);
}
#endif

// Mode 0444 alone would let the owner read the file, yet reading must be refused as well. There is
// no skip for root either, whom the system's own permission check would let through.
TEST_F(WholeFileTest, ReadOnlyFileIsRefusedForReadingAndWriting) {
    WriteBytes(folder_ / "ro", "unchanged");
    ::chmod((folder_ / "ro").c_str(), 0444);
    FileContent content;
    EXPECT_EQ(KindRaisedBy([&] { ReadWholeFile(folder_ / "ro", content); }),
              sys::InOutErrorKind::AccessDenied);
    EXPECT_EQ(KindRaisedBy([&] { WriteWholeFile(folder_ / "ro", "new"); }),
              sys::InOutErrorKind::AccessDenied);
    EXPECT_EQ(ReadBytes(folder_ / "ro"), "unchanged");
}

TEST_F(WholeFileTest, FileRemovedAfterBeingChosenIsNotFound) {
    WriteBytes(folder_ / "gone", "x");
    ::unlink((folder_ / "gone").c_str());
    FileContent content;
    // Caught by hand and not through KindRaisedBy, because the message with the path is compared
    // too.
    try {
        ReadWholeFile(folder_ / "gone", content);
        FAIL() << "read a removed file";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), sys::InOutErrorKind::FileNotFound);
        EXPECT_EQ(std::string(error.what()), "Datei nicht gefunden: »" + folder_ / "gone" + "«");
    }
}

// Links, owners and extended attributes are POSIX by nature.
#ifdef __linux__
TEST_F(WholeFileTest, RewriteKeepsInodeLinksModeOwnerAndAttributes) {
    // The file gets a second name and a symbolic link, and is then rewritten through each. Writing
    // a new file and renaming it over the old would give another inode, drop the hard link or
    // replace the symbolic one; only overwriting in place passes.
    const std::string path = folder_ / "file";
    WriteBytes(path, std::string(3000, 'a'));
    ASSERT_EQ(::link(path.c_str(), (folder_ / "hard").c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), (folder_ / "soft").c_str()), 0);
    ::chmod(path.c_str(), 0640);
    // Giving a file to another owner needs root; other users still check that their own numbers
    // stay.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    // Not every file system takes user attributes, so a failure here only drops the check at the
    // end. The state is recorded after all of this set-up, as the link count and mode are changed
    // by it.
    const bool attributes = ::setxattr(path.c_str(), "user.wandelwerk", "v", 1, 0) == 0;
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    WriteWholeFile(folder_ / "soft", "through the link");
    WriteWholeFile(folder_ / "hard", "through the hard link");

    struct stat after;
    // lstat looks at the link itself, where stat would follow it and hide that it had become a
    // regular file.
    ASSERT_EQ(::lstat((folder_ / "soft").c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (attributes) {
        // The attribute comes back as one byte without a terminator; the zeroed array supplies it
        // for the string comparison.
        char value[4] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.wandelwerk", value, sizeof value), 1);
        EXPECT_STREQ(value, "v");
    }
    EXPECT_EQ(ReadBytes(path), "through the hard link");
}

#endif

// A write that fails part-way: the old content is put back and the first error raised.
struct InjectedFault {
    std::size_t oldSize;
    std::size_t newSize;
    // Counted from 1 in chunks of 1000 bytes: for 2500 new bytes, write 3 is the last one, of 500.
    int failWrite;
};

void PrintTo(const InjectedFault& f, std::ostream* out) {
    *out << f.oldSize << " to " << f.newSize << " bytes, write " << f.failWrite << " fails";
}

class InjectedWriteFaultTest : public WholeFileTest,
                               public testing::WithParamInterface<InjectedFault> {};

TEST_P(InjectedWriteFaultTest, RestoresPreviousContent) {
    const FileContent previous = AllByteValues(GetParam().oldSize, 1);
    const FileContent content = AllByteValues(GetParam().newSize, 2);
    WriteBytes(folder_ / "f", previous);
    // Only this one write fails, so the writes that put the old content back can succeed.
    // FailedRestoreIsAnErrorOfItsOwnWithTheFirstErrorsKind covers the other case.
    seam_.failWrite = GetParam().failWrite;
    seam_.failErrno = EIO;
    const int descriptors = OpenDescriptorCount();
    try {
        WriteWholeFile(folder_ / "f", content, &previous);
        FAIL() << "nothing raised";
    } catch (const sys::InOutError& error) {
        EXPECT_EQ(error.Kind(), sys::InOutErrorKind::Other);
        EXPECT_EQ(error.Number(), EIO);
        EXPECT_EQ(std::string(error.what()),
                  "Ein-/Ausgabefehler 5 (Lese- oder Schreibfehler des Datenträgers): »" +
                      folder_ / "f" + "«");
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_TRUE(ReadBytes(folder_ / "f") == previous);
}

// From 1500 to 7000, write 5 fails after 4000 new bytes, so restoring must also shorten the file.
// From 7000 to 1500 only the first 1000 bytes had been replaced. From 0 to 3000 the file must end
// up empty again.
INSTANTIATE_TEST_SUITE_P(Writes, InjectedWriteFaultTest,
                         testing::Values(InjectedFault{2500, 2500, 1}, InjectedFault{2500, 2500, 3},
                                         InjectedFault{1500, 7000, 5}, InjectedFault{7000, 1500, 2},
                                         InjectedFault{0, 3000, 2}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ, so the numbers are joined by words, as in
                             // Old1500New7000FailWrite5.
                             return "Old" + std::to_string(info.param.oldSize) + "New" +
                                    std::to_string(info.param.newSize) + "FailWrite" +
                                    std::to_string(info.param.failWrite);
                         });

TEST_F(WholeFileTest, FailedRestoreIsAnErrorOfItsOwnWithTheFirstErrorsKind) {
    const FileContent previous(3000, 'p');
    WriteBytes(folder_ / "f", previous);
    seam_.failWrite = 2;
    // Write 2 and all after it fail, so the first 1000 new bytes are in the file and the old ones
    // cannot be put back over them.
    seam_.failLaterWrites = true;
    seam_.failErrno = EIO;
    try {
        WriteWholeFile(folder_ / "f", FileContent(3000, 'n'), &previous);
        FAIL() << "nothing raised";
    } catch (const RestoreFailedError& error) {
        EXPECT_EQ(error.Kind(), sys::InOutErrorKind::Other);
        EXPECT_EQ(error.Number(), EIO);
        // The same text appears twice in the message, since the overwrite and the restore fail
        // with the same error on the same path.
        const std::string io =
            "Ein-/Ausgabefehler 5 (Lese- oder Schreibfehler des Datenträgers): »" + folder_ / "f" +
            "«";
        EXPECT_EQ(std::string(error.what()),
                  "Die Datei »" + folder_ / "f" + "« ist beschädigt: das Überschreiben brach ab (" +
                      io + "), und ihr alter Inhalt ließ sich nicht zurückschreiben (" + io + ")");
    }
    // Writes 1 and 2 belong to the overwrite, so a third call can only come from the attempt to
    // restore.
    EXPECT_GT(seam_.writeCalls, 2) << "no restore was tried";
}

TEST_F(WholeFileTest, PumpThatThrowsLeavesPreviousContent) {
    const FileContent previous = AllByteValues(4000, 5);
    WriteBytes(folder_ / "f", previous);
    // Replaces the recording pump and throws after the second chunk, with 2000 new bytes written.
    // The exact comparison matters: restoring raises the count past 2, so a pump called then would
    // not throw again. The exception must still reach the caller.
    SetMessagePump([] {
        if (sys::ActiveFileSeam->writeCalls == 2) {
            throw std::runtime_error("pump");
        }
    });
    EXPECT_THROW(WriteWholeFile(folder_ / "f", FileContent(5000, 'n'), &previous),
                 std::runtime_error);
    EXPECT_TRUE(ReadBytes(folder_ / "f") == previous);
}

// Mount namespaces, resource limits and file flags are Linux by nature.
#ifdef __linux__
// Real faults. Each ends with the file byte for byte as it was, and nothing written at all
// when the room was reserved in advance.
std::string ExpectRewriteRefused(const std::string& path, const FileContent& previous,
                                 const FileContent& content, int errnoValue) {
    // Returns what went wrong, or an empty text, instead of using assertions, so that the result
    // can be handed out of a child process. An error other than InOutError is not caught here.
    try {
        WriteWholeFile(path, content, &previous);
        return "the rewrite succeeded";
    } catch (const sys::InOutError& error) {
        if (error.Number() != errnoValue) {
            return std::string("wrong error: ") + error.what();
        }
    }
    if (TargetFile.IsOpen()) {
        return "the target file was left open";
    }
    if (ReadBytes(path) != previous) {
        return "the file changed";
    }
    return "";
}

// Needed beside the comparison of content, because a file that was overwritten and then restored
// looks the same as one never touched. Reserving and truncating do not count, as their entries
// start with other words.
bool WroteAnything(const sys::FileSeam& seam) {
    for (const std::string& call : seam.calls) {
        if (call.rfind("write", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(WholeFileTest, FullDiskFailsBeforeAnyByteIsWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string mountPoint = folder_ / "small";
    ::mkdir(mountPoint.c_str(), 0755);
    // The mount lives in a namespace of the child's own and vanishes with it. Making the whole
    // tree private first keeps the mount from spreading to the namespace the child came from.
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return std::string("SKIP: cannot mount a tmpfs in a private namespace: ") +
                   std::strerror(errno);
        }
        const std::string path = mountPoint + "/f";
        // The disk holds 65536 bytes: the old 40000 fit, the new 100000 do not, so reserving must
        // already fail with ENOSPC.
        const FileContent previous = AllByteValues(40000, 1);
        WriteBytes(path, previous);
        if (ReadBytes(path) != previous) {
            return "could not set up the file";
        }
        const std::string result =
            ExpectRewriteRefused(path, previous, AllByteValues(100000, 2), ENOSPC);
        if (result.empty() && WroteAnything(seam_)) {
            return "bytes were written before the disk was found full";
        }
        return result;
    }));
}

TEST_F(WholeFileTest, FileSizeLimitFailsBeforeAnyByteIsWritten) {
    const std::string path = folder_ / "f";
    const FileContent previous = AllByteValues(10000, 1);
    WriteBytes(path, previous);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        // Passing the size limit raises SIGXFSZ, which by default ends the process; ignored, the
        // call fails with EFBIG instead. The limit of 65536 lies between the old 10000 bytes and
        // the new 100000.
        std::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are lowered, and an ordinary process cannot raise the
        // hard one again, so this has to happen in a child.
        const rlimit limit{65536, 65536};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return "setrlimit failed";
        }
        const std::string result =
            ExpectRewriteRefused(path, previous, AllByteValues(100000, 2), EFBIG);
        if (result.empty() && WroteAnything(seam_)) {
            return "bytes were written before the limit was found";
        }
        return result;
    }));
}

// Clears the immutable flag again however the test ends.
class ImmutableFlag {
public:
    explicit ImmutableFlag(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    // An immutable file cannot be deleted, so the flag must go before the temporary folder does.
    // As a local of the test, this object is destroyed ahead of the fixture's folder_.
    ~ImmutableFlag() {
        Set(false);
        ::close(fd_);
    }
    // Returns 0 or the errno value. The present flags are read first so that only the immutable
    // bit changes. Had the constructor failed to open the file, the first ioctl reports it here
    // and the test is skipped.
    int Set(bool on) {
        int flags = 0;
        if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
            return errno;
        }
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0 ? errno : 0;
    }

private:
    int fd_;
};

TEST_F(WholeFileTest, ImmutableFileIsRefused) {
    const std::string path = folder_ / "f";
    const FileContent previous = AllByteValues(3000, 1);
    WriteBytes(path, previous);
    ImmutableFlag flag(path);
    if (const int error = flag.Set(true); error != 0) {
        GTEST_SKIP() << "cannot set the immutable flag here: " << std::strerror(error);
    }
    // The refusal must carry EPERM when writing. Reading is refused too, though an immutable file
    // can be opened for reading, as the flag object itself does.
    EXPECT_EQ(ExpectRewriteRefused(path, previous, FileContent(5000, 'n'), EPERM), "");
    FileContent content;
    EXPECT_EQ(KindRaisedBy([&] { ReadWholeFile(path, content); }),
              sys::InOutErrorKind::AccessDenied);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under the address sanitizer, which maps far more address space than the limit below
// allows.
TEST_F(WholeFileTest, OutOfMemoryWhileReadingReleasesEverything) {
    const std::string path = folder_ / "huge";
    {
        WriteBytes(path, "");
        // Extending an empty file gives it a size of 4 GiB without storing that much data. The
        // file has to exist first, since truncate does not create one.
        ASSERT_EQ(::truncate(path.c_str(), std::int64_t{1} << 32), 0);
    }
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        // 2 GiB of address space against a file of 4 GiB: room for the whole content cannot be
        // had, however much memory the machine has.
        const rlimit limit{std::uint64_t{1} << 31, std::uint64_t{1} << 31};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            return "setrlimit failed";
        }
        const int descriptors = OpenDescriptorCount();
        // Starts with 100 bytes so that the check below can tell content that was released from
        // content never touched.
        FileContent content(100, 'c');
        try {
            ReadWholeFile(path, content);
            return "read 4 GiB within 2 GiB of address space";
        } catch (const sys::InOutError& error) {
            const std::string expected = "Nicht genug Arbeitsspeicher, um »" + path + "« zu lesen";
            if (error.Number() != ENOMEM || error.what() != expected) {
                return std::string("wrong error: ") + error.what();
            }
        }
        // The failure must leave nothing behind: the caller's old text is gone as well, and the
        // source file, already open when memory ran out or not, is closed.
        if (!content.empty() || SourceFile.IsOpen() || OpenDescriptorCount() != descriptors) {
            return "content or file handle not released";
        }
        return "";
    }));
}
#endif

#endif

} // namespace
