// The real program on real file systems that fail as disks fail: a power cut right after the
// success report (ext4 on a loop device, imaged as it stands), and a disk that is full
// (tmpfs, ext4, and btrfs, whose copy-on-write needs new room for every overwrite).
#include "tests/engine/JournalFixture.h"
#include "tests/engine/RewriteChild.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

std::string TextWithFragments(std::size_t size, std::size_t stride) {
    return testsupport::TextWithFragments(size, stride, '.', 0);
}

using testsupport::Replaced;

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class FileSystemFaultTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting file systems needs root";
        }
        ::mkdir(mountPoint_.c_str(), 0755);
    }

    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        return testsupport::ProgramEnvironment(folder_, extra);
    }

    // In the calling process, which must be a RunInChild body: a mount namespace of its own,
    // so that whatever happens, the mount goes with the process.
    static std::string EnterPrivateMounts() {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("SKIP: no private mount namespace: ") + std::strerror(errno);
        }
        return "";
    }

    std::string MountImage(const std::string& type, const std::string& image) const {
        if (!Shell("mount -t " + type + " -o loop " + image + " " + mountPoint_)) {
            return "SKIP: cannot mount " + type + " on a loop device here";
        }
        return "";
    }

    TempFolder folder_;
    const std::string mountPoint_ = folder_ / "mnt";
};

// After "Es wurden N dateien überarbeitet" every file is on the disk: an image of the disk
// taken at that moment, mounted as after a reboot, holds the new contents.
TEST_F(FileSystemFaultTest, EveryFileIsOnTheDiskWhenSuccessIsReported) {
    const std::string image = folder_ / "disk.img";
    const std::string copy = folder_ / "copy.img";
    ASSERT_TRUE(Shell("truncate -s 64M " + image + " && mkfs.ext4 -q -F " + image));
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 4; ++i) {
        files.emplace_back("f" + std::to_string(i) + ".txt",
                           TextWithFragments(200'000 + 50'000 * i, 1000 + i));
    }
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        for (const std::string& failure : {EnterPrivateMounts(), MountImage("ext4", image)}) {
            if (!failure.empty()) {
                return failure;
            }
        }
        for (const auto& [name, old] : files) {
            WriteBytes(mountPoint_ + "/" + name, old);
        }
        return ::umount(mountPoint_.c_str()) == 0 ? "" : "umount failed";
    }));
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        for (const std::string& failure : {EnterPrivateMounts(), MountImage("ext4", image)}) {
            if (!failure.empty()) {
                return failure;
            }
        }
        std::vector<std::string> args{"replace", "alt", "neu!"};
        for (const auto& [name, old] : files) {
            args.push_back(mountPoint_ + "/" + name);
        }
        ChildProcess program(REWRITE_CHILD, args, Environment({"WANDELWERK_STOP_AFTER_SUMMARY=1"}));
        const std::string summary = program.ReadLine();
        if (summary != "summary: Es wurden 4 dateien überarbeitet") {
            return "unexpected report: " + summary;
        }
        if (!program.WaitUntilStopped()) {
            return "the program did not stop after its report";
        }
        // The power goes: only what reached the device is in the image.
        return Shell("cp --sparse=always " + image + " " + copy) ? "" : "cannot copy the image";
    }));
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        for (const std::string& failure : {EnterPrivateMounts(), MountImage("ext4", copy)}) {
            if (!failure.empty()) {
                return failure;
            }
        }
        std::string faults;
        for (const auto& [name, old] : files) {
            if (ReadBytes(mountPoint_ + "/" + name) != Replaced(old, "neu!")) {
                faults += name + " is not new after the power cut; ";
            }
        }
        return faults;
    }));
}

std::string ShellOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// The disk comes back under another device number (another loop device here; after a reboot,
// a removable disk, LVM, btrfs): its files are still the files of the journal, and the torn
// one gets its original back instead of being taken for another file.
TEST_F(FileSystemFaultTest, AFileUnderANewDeviceNumberIsStillRolledBack) {
    const std::string image = folder_ / "disk.img";
    ASSERT_TRUE(Shell("truncate -s 32M " + image + " && mkfs.ext4 -q -F " + image));
    const std::string first = ShellOutput("losetup --find --show " + image + " 2>/dev/null");
    if (first.empty()) {
        GTEST_SKIP() << "no loop device here";
    }
    const std::string second = ShellOutput("losetup --find --show " + image + " 2>/dev/null");
    const std::string file = mountPoint_ + "/datei.txt";
    const std::string old = TextWithFragments(300'000, 1000);
    const std::string replaced = Replaced(old, "neu!");
    const auto mounted = [&](const std::string& device,
                             const std::function<std::string()>& body) -> std::string {
        if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
            return failure;
        }
        if (!Shell("mount -t ext4 " + device + " " + mountPoint_)) {
            return "SKIP: cannot mount " + device;
        }
        std::string result = body();
        ::umount(mountPoint_.c_str());
        return result;
    };
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        return mounted(first, [&]() -> std::string {
            WriteBytes(file, old);
            setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
            testsupport::JournalAsARewriteWould({{file, replaced}});
            WriteBytes(file, replaced.substr(0, 100'000) + old.substr(100'000));
            return "";
        });
    }));
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        return mounted(second.empty() ? first : second, [&]() -> std::string {
            struct stat status {};
            ::stat(file.c_str(), &status);
            if (second.empty() || status.st_dev == 0) {
                return "SKIP: no second loop device";
            }
            ChildProcess recover(REWRITE_CHILD, {"recover"}, Environment());
            recover.Wait();
            if (recover.Output().find("haben wieder ihren alten Inhalt:\n»" + file + "«") ==
                std::string::npos) {
                return "not told as put back: " + recover.Output();
            }
            return ReadBytes(file) == old ? "" : "the file did not get its original back";
        });
    }));
    Shell("losetup -d " + first);
    if (!second.empty()) {
        Shell("losetup -d " + second);
    }
}

// The journal's folder is on a disk too small for the original: the rewrite does not start,
// whether the file is held whole or replaced block by block.
TEST_F(FileSystemFaultTest, JournalThatDoesNotFitLeavesTheFileUntouched) {
    for (const std::string streamFrom : {"0", "1"}) {
        SCOPED_TRACE("WANDELWERK_STREAM_FROM=" + streamFrom);
        const std::string target = folder_ / "target.txt";
        const std::string old = TextWithFragments(300'000, 1000);
        WriteBytes(target, old);
        const std::string state = folder_ / "state";
        ::mkdir(state.c_str(), 0700);
        EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
            if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
                return failure;
            }
            // A disk, not a tmpfs: a state folder that forgets at a power cut is refused first.
            const std::string image = folder_ / "state.img";
            if (!Shell("truncate -s 256K " + image + " && mkfs.ext4 -q -F " + image) ||
                !Shell("mount -o loop " + image + " " + state)) {
                return "SKIP: cannot mount a small ext4 image";
            }
            ChildProcess program(REWRITE_CHILD, {"replace", "alt", "neu", target},
                                 Environment({"WANDELWERK_STREAM_FROM=" + streamFrom}));
            program.Wait();
            if (program.ExitCode() != 3 ||
                program.Output().find("error 28: Das Journal im Ordner »" + state +
                                      "/wandelwerk« lässt sich nicht schreiben") ==
                    std::string::npos ||
                program.Output().find("die Datei »" + target + "« wurde nicht überschrieben") ==
                    std::string::npos) {
                return "unexpected end: " + program.Output();
            }
            return ReadBytes(target) == old ? "" : "the file changed";
        }));
    }
}

struct FullDiskCase {
    const char* label;
    const char* type;
    const char* replacement;
    const char* streamFrom = "0"; // "1": replaced block by block from the journal
};

class FullDiskTest : public FileSystemFaultTest,
                     public testing::WithParamInterface<FullDiskCase> {};

// The disk is full when the rewrite starts. Whatever the file system does, no byte is lost: the
// file ends old or new, or, where the overwrite and the restore both failed, the error says so
// and the next start puts the old content back once there is room.
TEST_P(FullDiskTest, NoByteIsLost) {
    const FullDiskCase& c = GetParam();
    const std::string image = folder_ / "disk.img";
    if (std::string(c.type) == "ext4") {
        ASSERT_TRUE(Shell("truncate -s 16M " + image + " && mkfs.ext4 -q -F " + image));
    } else if (std::string(c.type) == "btrfs") {
        if (!Shell("truncate -s 16M " + image + " && mkfs.btrfs -q -f -M " + image)) {
            GTEST_SKIP() << "no mkfs.btrfs";
        }
    }
    const std::string old = TextWithFragments(1'000'000, 250);
    const std::string replaced = Replaced(old, c.replacement);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
            return failure;
        }
        if (std::string(c.type) == "tmpfs") {
            if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=4m") != 0) {
                return std::string("SKIP: cannot mount a tmpfs: ") + std::strerror(errno);
            }
        } else if (std::string failure = MountImage(c.type, image); !failure.empty()) {
            return failure;
        }
        const std::string target = mountPoint_ + "/target.txt";
        const std::string filler = mountPoint_ + "/filler";
        WriteBytes(target, old);
        Shell("sync -f " + target);
        Shell("dd if=/dev/zero of=" + filler + " bs=64k");
        Shell("dd if=/dev/zero of=" + filler + "2 bs=1k");
        Shell("sync -f " + target);

        ChildProcess program(REWRITE_CHILD, {"replace", "alt", c.replacement, target},
                             Environment({std::string("WANDELWERK_STREAM_FROM=") + c.streamFrom}));
        program.Wait();
        const std::string report = program.Output();
        const std::string after = ReadBytes(target);
        if (program.ExitCode() == 0) {
            return after == replaced ? "" : "reported success, but the file is not new";
        }
        if (program.ExitCode() != 3) {
            return "the program ended badly: " + report;
        }
        if (after == old) {
            return "";
        }
        if (report.find("ist beschädigt") == std::string::npos ||
            report.find("liegt im Journal") == std::string::npos) {
            return "the file is torn and the error did not say so: " + report;
        }
        ::unlink(filler.c_str());
        ::unlink((filler + "2").c_str());
        ChildProcess recover(REWRITE_CHILD, {"recover"}, Environment());
        recover.Wait();
        if (recover.Output().find("»" + target + "«") == std::string::npos) {
            return "the start did not tell that it put the file back: " + recover.Output();
        }
        return ReadBytes(target) == old ? "" : "the start did not put the old content back";
    }));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FullDiskTest,
                         testing::Values(FullDiskCase{"TmpfsGrowing", "tmpfs", "neu!"},
                                         FullDiskCase{"Ext4Growing", "ext4", "neu!"},
                                         FullDiskCase{"BtrfsGrowing", "btrfs", "neu!"},
                                         FullDiskCase{"BtrfsSameLength", "btrfs", "neu"},
                                         FullDiskCase{"Ext4GrowingStreamed", "ext4", "neu!", "1"},
                                         FullDiskCase{"BtrfsGrowingStreamed", "btrfs", "neu!", "1"},
                                         FullDiskCase{"BtrfsSameLengthStreamed", "btrfs", "neu",
                                                      "1"}),
                         [](const auto& info) { return info.param.label; });

// Opens the file and runs use on its descriptor; false when it cannot be opened.
bool WithFile(const std::string& name, int flags, const std::function<bool(int)>& use) {
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool done = use(fd);
    ::close(fd);
    return done;
}

std::uint64_t AllocatedBytes(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 ? std::uint64_t(status.st_blocks) * 512 : 0;
}

std::uint64_t FreeBytes(const std::string& folder) {
    struct statvfs system {};
    return ::statvfs(folder.c_str(), &system) == 0
               ? std::uint64_t(system.f_bavail) * system.f_frsize
               : 0;
}

// A file of size bytes that holds text at its start, then holes (only the text is searched).
bool MakeSparse(const std::string& name, std::uint64_t size, const std::string& text) {
    return WithFile(name, O_RDWR | O_CREAT | O_TRUNC, [&](int fd) {
        return ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
               ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    });
}

std::string BytesAt(const std::string& name, std::uint64_t at, std::size_t count) {
    std::string bytes(count, '\0');
    WithFile(name, O_RDONLY, [&](int fd) {
        bytes.resize(
            std::max<ssize_t>(0, ::pread(fd, bytes.data(), count, static_cast<off_t>(at))));
        return true;
    });
    return bytes;
}

// A record that would fit onto the state folder's disk, but only by taking the room that
// Wandelwerk leaves free there (5 % of a small disk): refused before anything is allocated.
TEST_F(FileSystemFaultTest, AJournalThatWouldEatTheReserveIsRefused) {
    const std::string state = folder_ / "state";
    ::mkdir(state.c_str(), 0700);
    const std::string image = folder_ / "state.img";
    ASSERT_TRUE(Shell("truncate -s 64M " + image + " && mkfs.ext4 -q -F -b 4096 " + image));
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
            return failure;
        }
        if (!Shell("mount -o loop " + image + " " + state)) {
            return "SKIP: cannot mount a small ext4 image";
        }
        struct statvfs system {};
        if (::statvfs(state.c_str(), &system) != 0) {
            return "cannot see the small disk's room";
        }
        const std::uint64_t free = std::uint64_t(system.f_bavail) * system.f_frsize;
        const std::uint64_t reserve = std::uint64_t(system.f_blocks) * system.f_frsize / 20;
        const std::string target = folder_ / "target.txt";
        const std::string old = TextWithFragments(free - reserve / 2, 1000);
        WriteBytes(target, old);
        ChildProcess program(REWRITE_CHILD, {"replace", "alt", "neu", target}, Environment());
        program.Wait();
        const std::string report = program.Output();
        if (program.ExitCode() != 3 ||
            report.find("Das Journal im Ordner »" + state +
                        "/wandelwerk« lässt sich nicht "
                        "schreiben") == std::string::npos ||
            report.find("Wandelwerk lässt mindestens") == std::string::npos ||
            report.find("»" + target + "«") == std::string::npos) {
            return "not refused as expected: " + report;
        }
        if (FreeBytes(state) + (1u << 20) < free) {
            return "room was taken: " + std::to_string(free - FreeBytes(state)) + " bytes";
        }
        return ReadBytes(target) == old ? "" : "the file changed";
    }));
}

struct HugeCase {
    const char* label;
    bool stateOnTheSmallDisk; // else on a small disk of its own
};

class HugeSparseFileTest : public FileSystemFaultTest,
                           public testing::WithParamInterface<HugeCase> {};

// A 40 GiB sparse file with one occurrence, on an ext4 of 64 MiB (a loop device over an image
// that cannot grow), the state folder on it or on another such disk: whatever the program
// does, the test's machine keeps its room. Rewritten, the file would take 40 GiB: it is
// refused with an error that names it and the folder, before anything is allocated, and it
// stays as it was.
TEST_P(HugeSparseFileTest, IsRefusedBeforeAnythingIsAllocated) {
    const bool stateThere = GetParam().stateOnTheSmallDisk;
    const std::string image = folder_ / "small.img";
    const std::string stateImage = folder_ / "state.img";
    ASSERT_TRUE(Shell("truncate -s 64M " + image + " && mkfs.ext4 -q -F -b 4096 " + image));
    const std::string state = folder_ / "state";
    const std::string disk = stateThere ? state : mountPoint_;
    ::mkdir(state.c_str(), 0700);
    if (!stateThere) {
        ASSERT_TRUE(
            Shell("truncate -s 64M " + stateImage + " && mkfs.ext4 -q -F -b 4096 " + stateImage));
    }
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
            return failure;
        }
        if (!Shell("mount -o loop " + image + " " + disk) ||
            (!stateThere && !Shell("mount -o loop " + stateImage + " " + state))) {
            return "SKIP: cannot mount a small ext4 image";
        }
        const std::string huge = disk + "/huge.txt";
        constexpr std::uint64_t Size = std::uint64_t{40} << 30;
        if (!MakeSparse(huge, Size, "alt")) {
            return "cannot make the sparse file";
        }
        Shell("sync -f " + huge);
        const std::uint64_t allocated = AllocatedBytes(huge);
        const std::uint64_t freeBefore = FreeBytes(disk);

        ChildProcess program(REWRITE_CHILD, {"replace", "alt", "neu", huge}, Environment());
        program.Wait();
        const std::string report = program.Output();
        const std::string named = "Die Datei »" + huge +
                                  "« wurde nicht überschrieben: ihr neuer Inhalt hat auf dem "
                                  "Datenträger des Ordners »" +
                                  disk + "« keinen Platz (";
        if (program.ExitCode() != 3 || report.find(named) == std::string::npos) {
            return "not refused as expected: " + report;
        }
        Shell("sync -f " + huge);
        if (std::filesystem::file_size(huge) != Size || AllocatedBytes(huge) != allocated ||
            BytesAt(huge, 0, 4) != std::string("alt\0", 4)) {
            return "the file changed";
        }
        if (FreeBytes(disk) + (1u << 20) < freeBefore) {
            return "room was taken: " + std::to_string(freeBefore - FreeBytes(disk)) + " bytes";
        }
        return "";
    }));
}

INSTANTIATE_TEST_SUITE_P(StateFolders, HugeSparseFileTest,
                         testing::Values(HugeCase{"StateFolderOnTheSameDisk", true},
                                         HugeCase{"StateFolderElsewhere", false}),
                         [](const auto& info) { return info.param.label; });

class SparseOriginalTest : public FileSystemFaultTest,
                           public testing::WithParamInterface<const char*> {};

// A sparse file of 96 MiB with 50 occurrences fits: while it is overwritten, its record in
// the journal takes about its data, not its length, and a start after a crash puts back every
// byte, the holes as zeros.
TEST_P(SparseOriginalTest, ItsRecordKeepsTheHolesAndPutsItBackWhole) {
    const std::string image = folder_ / "disk.img";
    ASSERT_TRUE(Shell("truncate -s 256M " + image + " && mkfs.ext4 -q -F -b 4096 " + image));
    const std::string state = folder_ / "state";
    ::mkdir(state.c_str(), 0700);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string failure = EnterPrivateMounts(); !failure.empty()) {
            return failure;
        }
        if (!Shell("mount -o loop " + image + " " + state)) {
            return "SKIP: cannot mount an ext4 image";
        }
        const std::string sparse = state + "/sparse.txt";
        constexpr std::uint64_t Size = std::uint64_t{96} << 20;
        if (!MakeSparse(sparse, Size, TextWithFragments(5000, 100))) {
            return "cannot make the sparse file";
        }
        const std::string old = ReadBytes(sparse);
        ChildProcess pass(REWRITE_CHILD, {"replace", "alt", "neu!", sparse},
                          Environment({"WANDELWERK_STOP_WHEN_WRITING=1",
                                       std::string("WANDELWERK_STREAM_FROM=") + GetParam()}));
        if (pass.ReadLine() != "writing" || !pass.WaitUntilStopped()) {
            return "the pass did not start writing: " + pass.Output();
        }
        std::uint64_t journalBytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(state + "/wandelwerk")) {
            journalBytes += AllocatedBytes(entry.path());
        }
        ::kill(pass.Pid(), SIGKILL);
        pass.Wait();
        if (journalBytes > (1u << 20)) {
            return "the journal takes " + std::to_string(journalBytes) + " bytes";
        }
        ChildProcess recover(REWRITE_CHILD, {"recover"}, Environment());
        recover.Wait();
        if (ReadBytes(sparse) != old) {
            return "not put back exactly: " + recover.Output();
        }
        return "";
    }));
}

// From 1 byte on a file is replaced block by block; up to 1 GiB it is held whole.
INSTANTIATE_TEST_SUITE_P(Originals, SparseOriginalTest, testing::Values("1", "1073741824"),
                         [](const auto& info) {
                             return std::string(info.param) == "1" ? "Streamed" : "HeldWhole";
                         });

} // namespace
