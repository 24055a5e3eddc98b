// The power goes at any moment of a real "suchen und ersetzen": every write and flush of the
// pass is recorded at the block device, the disk is rebuilt as a cut at many moments leaves it,
// mounted (the file system replays its journal, as at a reboot), and the next start rolls back.
// Afterwards every file holds exactly its old or its new content, and every file that the start
// put back is named to the user.
//
//   powercut_test RECORDING_DISK REWRITE_CHILD FSTYPE [REPLACEMENT [failing|failing-sectors]]
//
// As root; by hand from the build folder:
//   tests/powercut/powercut_test tests/powercut/recording_disk tests/engine/rewrite_child ext4
// FSTYPE is ext4, xfs or btrfs; the files' fragment "alt" becomes REPLACEMENT ("neu!"
// unless given; "neu" keeps every file's length). POWERCUT_SEED and POWERCUT_CUTS (cut points
// between flushes, of each kind) change the choice of cut points. Prints one line for each cut
// point, then a summary; ends with 0 when no cut left a fault, 1 when one did, 77 when this
// machine cannot run it (not root, no FUSE, no such file system).
//
// The cuts: after each flush the pass sent (sampled evenly when there are many); at a write
// between two flushes, with every write before it on the disk (a disk without a write cache);
// and at such a write, with everything up to the last flush on the disk but only a seeded random
// half of the writes after it (a disk whose volatile cache lost the rest).
//
// With "failing", no power goes: the disk fails every write and flush for 100 to 200 ms at a
// seeded random moment of each of POWERCUT_TRIALS passes (24 unless given), the file system is
// unmounted and mounted again, and the next start runs. Every file must be exactly old or new
// then, and each file that the pass began to write and that is not new must be named, by the
// pass or by the start. Such a moment mostly hits the file system's own journal too, which then
// gives up and takes every later write with it; with "failing-sectors" (ext4 only) the journal
// and every flush are spared, so that the file system lives on, the failed write-back of the
// files' data is reported once, and a later flush of the same file succeeds.
#include "tests/engine/RewriteChild.h"
#include "tests/powercut/PowerCutLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using powercut::Entry;
using testsupport::ChildProcess;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

constexpr int SkipStatus = 77;
const std::string Fragment = "alt";
// Small enough that the files below make several groups: one file above the limit, one group
// of a few mid-sized files, one of many small ones.
constexpr int GroupBytes = 2 << 20;

struct TestFile {
    std::string name;
    std::string old;
};

std::vector<TestFile> MixedFiles() {
    std::vector<TestFile> files;
    auto add = [&](const std::string& name, std::size_t size, std::size_t stride, char filler) {
        files.push_back({name, testsupport::TextWithFragments(size, stride, filler, stride / 3)});
    };
    add("large.txt", 6u << 20, 1u << 20, 'L');
    add("mid.txt", 3u << 20, 300'000, 'M');
    for (int i = 0; i < 4; ++i) {
        add("quarter-" + std::to_string(i) + ".txt", 512u << 10, 50'000 + 1000 * i, 'q');
    }
    for (int i = 0; i < 10; ++i) {
        add("small-" + std::to_string(i) + ".txt", 40u << 10, 4000 + 100 * i, 's');
    }
    for (int i = 0; i < 5; ++i) {
        add("tiny-" + std::to_string(i) + ".txt", 2000, 300 + 10 * i, 't');
    }
    files.push_back({"untouched.txt", std::string(100'000, 'u')}); // holds no fragment
    return files;
}

std::string Quiet(const std::string& command) {
    return command + " >/dev/null 2>&1";
}

bool Shell(const std::string& command) {
    return std::system(Quiet(command).c_str()) == 0;
}

int Number(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// Copies only the parts of the image that hold data: a fresh file system is mostly holes.
bool CopySparse(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct stat status {};
    bool ok =
        in >= 0 && out >= 0 && ::fstat(in, &status) == 0 && ::ftruncate(out, status.st_size) == 0;
    for (off_t data = 0; ok;) {
        data = ::lseek(in, data, SEEK_DATA);
        if (data < 0) {
            ok = errno == ENXIO;
            break;
        }
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        for (off_t at = data; ok && at < hole;) {
            loff_t src = at;
            loff_t dst = at;
            const ssize_t n =
                ::copy_file_range(in, &src, out, &dst, static_cast<std::size_t>(hole - at), 0);
            ok = n > 0;
            at += n;
        }
        data = hole;
    }
    ::close(in);
    ::close(out);
    return ok;
}

class PowerCutRun {
public:
    PowerCutRun(std::string recordingDisk, std::string rewriteChild, std::string type,
                std::string replacement)
        : recordingDisk_(std::move(recordingDisk)), rewriteChild_(std::move(rewriteChild)),
          type_(std::move(type)), replacement_(std::move(replacement)), files_(MixedFiles()) {
        for (const char* folder : {"mnt", "fuse", "home"}) {
            ::mkdir((work_ / folder).c_str(), 0700);
        }
    }

    PowerCutRun(const PowerCutRun&) = delete;
    PowerCutRun& operator=(const PowerCutRun&) = delete;
    // Nothing stays mounted when the work folder goes, whatever went wrong.
    ~PowerCutRun() {
        ::umount2(Mounted().c_str(), MNT_DETACH);
        ::umount2((work_ / "fuse").c_str(), MNT_DETACH);
        recorder_.reset();
    }

    // Returns the exit status.
    int Run() {
        if (const int status = MakeImageAndRecordPass(); status != 0) {
            return status;
        }
        if (const std::string failure = CheckReplay(); !failure.empty()) {
            std::printf("%s: FAIL: the harness: %s\n", type_.c_str(), failure.c_str());
            return 1;
        }
        return CutEverywhere();
    }

private:
    // 0 once the base image is made and a whole pass recorded; otherwise the exit status.
    int MakeImageAndRecordPass() {
        if (const std::string failure = MakeBaseImage(); !failure.empty()) {
            std::printf("%s: SKIP: %s\n", type_.c_str(), failure.c_str());
            return SkipStatus;
        }
        if (const std::string failure = RecordPass(); !failure.empty()) {
            std::printf("%s: FAIL: %s\n", type_.c_str(), failure.c_str());
            return 1;
        }
        return 0;
    }

    std::string Mounted() const { return work_ / "mnt"; }
    std::string PathOf(const TestFile& file) const { return Mounted() + "/" + file.name; }

    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env{"XDG_STATE_HOME=" + Mounted() + "/state",
                                     "HOME=" + work_ / "home", "XDG_CONFIG_HOME=" + work_ / "home",
                                     "XDG_RUNTIME_DIR=" + work_ / "home",
                                     "QT_QPA_PLATFORM=offscreen"};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    std::string Mount(const std::string& device) const {
        if (type_ == "btrfs") {
            Shell("btrfs device scan --forget");
        }
        const std::string command =
            "mount -t " + type_ + " -o loop " + device + " " + Mounted() + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string said;
        char line[512];
        while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
            said += line;
        }
        const int status = pipe != nullptr ? ::pclose(pipe) : -1;
        if (status != 0) {
            return "cannot mount: " + said;
        }
        return "";
    }

    bool Unmount() const { return ::umount(Mounted().c_str()) == 0; }

    std::string MakeBaseImage() {
        const char* size = type_ == "xfs" ? "320M" : "128M";
        const char* force = type_ == "ext4" ? "-F" : "-f";
        if (!Shell("truncate -s " + std::string(size) + " " + base_ + " && mkfs." + type_ + " -q " +
                   force + " " + base_)) {
            return "mkfs." + type_ + " failed or is missing";
        }
        if (const std::string failure = Mount(base_); !failure.empty()) {
            return failure;
        }
        for (const TestFile& file : files_) {
            WriteBytes(PathOf(file), file.old);
        }
        return Unmount() ? "" : "umount failed";
    }

    std::string Log() const { return ReadBytes(log_); }

    std::string Live() const { return work_ / "live.img"; }

    // A fresh copy of the base image behind the recording disk, mounted; failing: the
    // recording disk's FAIL_AT and FAIL_MS.
    std::string MountRecordingDisk(const std::vector<std::string>& failing = {}) {
        const std::string disk = work_ / "fuse/disk";
        if (!CopySparse(base_, Live())) {
            return "cannot copy the image";
        }
        std::vector<std::string> args{Live(), log_, work_ / "fuse"};
        args.insert(args.end(), failing.begin(), failing.end());
        recorder_ = std::make_unique<ChildProcess>(recordingDisk_, args, std::vector<std::string>{},
                                                   [] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        struct stat status {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::stat(disk.c_str(), &status) != 0 && recorder_->Running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::stat(disk.c_str(), &status) != 0) {
            return recorder_->Running()
                       ? "waited 30 s for the recording disk to come up"
                       : "the recording disk ended before it came up (is /dev/fuse there?)";
        }
        if (const std::string failure = Mount(disk); !failure.empty()) {
            return failure + " (on the recording disk)";
        }
        return "";
    }

    std::unique_ptr<ChildProcess> StartPass(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args{"replace", Fragment, replacement_};
        for (const TestFile& file : files_) {
            args.push_back(PathOf(file));
        }
        std::vector<std::string> env{"WANDELWERK_GROUP_BYTES=" + std::to_string(GroupBytes)};
        env.insert(env.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(rewriteChild_, args, Environment(env));
    }

    std::string Summary() const {
        return "summary: Es wurden " + std::to_string(files_.size() - 1) + " dateien überarbeitet";
    }

    // Mounts the image behind the recording disk and runs the pass on it.
    std::string RecordPass() {
        if (const std::string failure = MountRecordingDisk(); !failure.empty()) {
            return failure;
        }
        passFrom_ = powercut::ParseLog(Log()).size();
        const std::unique_ptr<ChildProcess> started = StartPass();
        ChildProcess& pass = *started;
        pass.Wait();
        passTo_ = powercut::ParseLog(Log()).size();
        if (pass.ExitCode() != 0 || pass.Output().find(Summary()) == std::string::npos) {
            return "the pass failed: " + pass.Output();
        }
        for (const TestFile& file : files_) {
            if (ReadBytes(PathOf(file)) != New(file)) {
                return file.name + " is not new after the pass";
            }
        }
        if (!Unmount() || !Shell("umount " + work_ / "fuse")) {
            return "cannot unmount the recording disk";
        }
        recorder_->Wait();
        recorder_.reset();
        return "";
    }

    std::string New(const TestFile& file) const {
        return testsupport::Replaced(file.old, replacement_);
    }

    // The empty disk plus every write of the log is the disk as the pass left it.
    std::string CheckReplay() {
        log_bytes_ = Log();
        entries_ = powercut::ParseLog(log_bytes_);
        std::vector<bool> all(entries_.size(), true);
        if (!BuildImage(all)) {
            return "cannot build the image";
        }
        if (ReadBytes(image_) != ReadBytes(work_ / "live.img")) {
            return "replaying the whole log does not give the disk after the pass";
        }
        return "";
    }

    // The base image with the chosen entries' writes on it, in their order.
    bool BuildImage(const std::vector<bool>& chosen) const {
        if (!CopySparse(base_, image_)) {
            return false;
        }
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0;
        for (std::size_t i = 0; ok && i < chosen.size(); ++i) {
            const Entry& entry = entries_[i];
            if (chosen[i] && entry.kind == powercut::WriteEntry) {
                ok = ::pwrite(fd, log_bytes_.data() + entry.dataAt, entry.size,
                              static_cast<off_t>(entry.offset)) == static_cast<ssize_t>(entry.size);
            }
        }
        return ::close(fd) == 0 && ok;
    }

    struct Cut {
        std::string label;
        std::vector<bool> chosen; // the log's entries that reached the disk
    };

    std::vector<Cut> ChooseCuts() {
        std::vector<std::size_t> flushes;
        for (std::size_t i = passFrom_; i < passTo_; ++i) {
            if (entries_[i].kind == powercut::FlushEntry) {
                flushes.push_back(i);
            }
        }
        std::vector<Cut> cuts;
        auto prefix = [&](std::size_t end) {
            std::vector<bool> chosen(entries_.size(), false);
            std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(end), true);
            return chosen;
        };
        const std::size_t flushCuts = std::min<std::size_t>(flushes.size(), 3 * cutsOfEachKind_);
        for (std::size_t k = 0; k < flushCuts; ++k) {
            const std::size_t f = flushes[k * flushes.size() / flushCuts];
            cuts.push_back({"after flush at entry " + std::to_string(f), prefix(f + 1)});
        }
        std::uniform_int_distribution<std::size_t> anyEntry(passFrom_, passTo_ - 1);
        for (int k = 0; k < cutsOfEachKind_; ++k) {
            const std::size_t at = anyEntry(random_);
            cuts.push_back({"before entry " + std::to_string(at) + ", no cache", prefix(at)});
        }
        for (int k = 0; k < cutsOfEachKind_; ++k) {
            const std::size_t at = anyEntry(random_);
            std::size_t lastFlush = at;
            while (lastFlush > 0 && entries_[lastFlush - 1].kind != powercut::FlushEntry) {
                --lastFlush;
            }
            std::vector<bool> chosen = prefix(lastFlush);
            std::size_t kept = 0;
            for (std::size_t i = lastFlush; i < at; ++i) {
                chosen[i] = std::bernoulli_distribution(0.5)(random_);
                kept += chosen[i] ? 1 : 0;
            }
            cuts.push_back({"before entry " + std::to_string(at) + ", cache lost " +
                                std::to_string(at - lastFlush - kept) + " of " +
                                std::to_string(at - lastFlush) + " writes",
                            std::move(chosen)});
        }
        std::printf("%s: %zu entries in the pass (%zu flushes), %zu cut points, seed %u\n",
                    type_.c_str(), passTo_ - passFrom_, flushes.size(), cuts.size(), seed_);
        return cuts;
    }

    // "" when the cut left no fault once the next start had rolled back.
    std::string CheckCut(const Cut& cut, int& tornFiles) {
        if (!BuildImage(cut.chosen)) {
            return "cannot build the image";
        }
        if (const std::string failure = Mount(image_); !failure.empty()) {
            return failure;
        }
        std::vector<std::string> before;
        for (const TestFile& file : files_) {
            before.push_back(ReadBytes(PathOf(file)));
        }
        ChildProcess recover(rewriteChild_, {"recover"}, Environment());
        recover.Wait();
        std::string faults;
        if (recover.ExitCode() != 0) {
            faults += "the start failed (" + std::to_string(recover.ExitCode()) +
                      "): " + recover.Output() + "; ";
        }
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const TestFile& file = files_[i];
            const std::string now = ReadBytes(PathOf(file));
            if (now != file.old && now != New(file)) {
                ++tornFiles;
                faults += file.name + " torn (" + std::to_string(now.size()) + " bytes); ";
            } else if (now != before[i] &&
                       recover.Output().find("»" + PathOf(file) + "«") == std::string::npos) {
                faults += file.name + " put back untold; ";
            }
        }
        if (!Unmount()) {
            faults += "cannot unmount; ";
        }
        return faults;
    }

    int CutEverywhere() {
        int faultyCuts = 0;
        int tornFiles = 0;
        const std::vector<Cut> cuts = ChooseCuts();
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const std::string faults = CheckCut(cuts[k], tornFiles);
            std::printf("%s: cut %zu (%s): %s\n", type_.c_str(), k + 1, cuts[k].label.c_str(),
                        faults.empty() ? "every file old or new" : faults.c_str());
            std::fflush(stdout);
            faultyCuts += faults.empty() ? 0 : 1;
        }
        std::printf("%s: %d of %zu cuts left a fault, %d torn files after the roll-back\n",
                    type_.c_str(), faultyCuts, cuts.size(), tornFiles);
        return faultyCuts == 0 ? 0 : 1;
    }

public:
    int RunFailing(bool sectorsOnly) {
        if (const int status = MakeImageAndRecordPass(); status != 0) {
            return status;
        }
        if (sectorsOnly) {
            spared_ = JournalBytes();
            if (spared_.empty()) {
                std::printf("%s: FAIL: the harness: where is the file system's journal?\n",
                            type_.c_str());
                return 1;
            }
        }
        std::uniform_int_distribution<std::size_t> anyRequest(passFrom_ + 1, passTo_);
        std::uniform_int_distribution<int> anyLength(100, 200);
        const int trials = Number("POWERCUT_TRIALS", 24);
        int faultyTrials = 0;
        int tornFiles = 0;
        int failedPasses = 0;
        for (int k = 1; k <= trials; ++k) {
            const std::size_t at = anyRequest(random_);
            const int milliseconds = anyLength(random_);
            bool passFailed = false;
            const std::string faults = CheckFailingDisk(at, milliseconds, tornFiles, passFailed);
            failedPasses += passFailed ? 1 : 0;
            std::printf("%s: trial %d (EIO from request %zu for %d ms%s): %s\n", type_.c_str(), k,
                        at, milliseconds, passFailed ? ", the pass failed" : "",
                        faults.empty() ? "every file old or new, each not new named"
                                       : faults.c_str());
            faultyTrials += faults.empty() ? 0 : 1;
        }
        std::printf("%s: %d of %d trials left a fault (%d passes failed, seed %u), %d torn files "
                    "after the next start\n",
                    type_.c_str(), faultyTrials, trials, failedPasses, seed_, tornFiles);
        return faultyTrials == 0 && failedPasses > 0 ? 0 : 1;
    }

private:
    // Where ext4's own journal lies on the disk: its first byte and the byte after it, as
    // recording_disk's SPARED_FROM and SPARED_TO; empty when not found.
    std::vector<std::string> JournalBytes() const {
        if (type_ != "ext4") {
            return {};
        }
        const auto output = [](const std::string& command) {
            std::string said;
            FILE* pipe = ::popen(command.c_str(), "r");
            char line[512];
            while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
                said += line;
            }
            if (pipe != nullptr) {
                ::pclose(pipe);
            }
            return said;
        };
        const std::string header = output("dumpe2fs -h " + base_ + " 2>/dev/null");
        const std::string extents = output("debugfs -R 'stat <8>' " + base_ + " 2>/dev/null");
        const std::size_t size = header.find("Block size:");
        const std::size_t list = extents.find("EXTENTS:");
        if (size == std::string::npos || list == std::string::npos) {
            return {};
        }
        const unsigned long long block = std::strtoull(header.c_str() + size + 11, nullptr, 10);
        // "(0-4095):16385-20480": mkfs lays the journal out in one run.
        unsigned long long first = 0;
        unsigned long long last = 0;
        if (block == 0 ||
            std::sscanf(extents.c_str() + list + 9, " (%*u-%*u):%llu-%llu", &first, &last) != 2) {
            return {};
        }
        return {std::to_string(first * block), std::to_string((last + 1) * block)};
    }

    // The lines of output that are not progress lines.
    static std::string Said(const std::string& output) {
        std::string said;
        for (std::size_t at = 0; at < output.size();) {
            const std::size_t end = std::min(output.find('\n', at), output.size());
            if (output.compare(at, 10, "progress: ") != 0) {
                said += output.substr(at, end - at) + "\n";
            }
            at = end + 1;
        }
        return said;
    }

    std::string CheckFailingDisk(std::size_t failAt, int milliseconds, int& tornFiles,
                                 bool& passFailed) {
        std::vector<std::string> failing{std::to_string(failAt), std::to_string(milliseconds)};
        failing.insert(failing.end(), spared_.begin(), spared_.end());
        if (const std::string failure = MountRecordingDisk(failing); !failure.empty()) {
            return failure;
        }
        const std::unique_ptr<ChildProcess> pass = StartPass({"WANDELWERK_ANNOUNCE_FILES=1"});
        pass->Wait();
        passFailed = pass->Output().find(Summary()) == std::string::npos;
        if (!Unmount() || !Shell("umount " + work_ / "fuse")) {
            return "cannot unmount the failing disk";
        }
        recorder_->Wait();
        recorder_.reset();
        if (const std::string failure = Mount(Live()); !failure.empty()) {
            return failure + " (after the failing disk)";
        }
        ChildProcess recover(rewriteChild_, {"recover"}, Environment());
        recover.Wait();
        const std::string told = Said(pass->Output()) + recover.Output();
        std::string faults;
        if (recover.ExitCode() != 0) {
            faults += "the start failed: " + recover.Output() + "; ";
        }
        for (const TestFile& file : files_) {
            const std::string now = ReadBytes(PathOf(file));
            const bool begun = pass->Output().find(" " + PathOf(file) + "\n") != std::string::npos;
            if (now != file.old && now != New(file)) {
                ++tornFiles;
                faults += file.name + " torn (" + std::to_string(now.size()) + " bytes); ";
            } else if (now != New(file) && !passFailed) {
                faults += file.name + " not new after a pass that said it was; ";
            } else if (now != New(file) && begun &&
                       told.find("»" + PathOf(file) + "«") == std::string::npos) {
                faults += file.name + " not new and named by neither the pass nor the start; ";
            }
        }
        if (!faults.empty()) {
            faults += "the pass said: " + Said(pass->Output());
        }
        if (!Unmount()) {
            faults += "cannot unmount; ";
        }
        return faults;
    }

    const std::string recordingDisk_;
    const std::string rewriteChild_;
    const std::string type_;
    const std::string replacement_;
    const std::vector<TestFile> files_;
    TempFolder work_;
    const std::string base_ = work_ / "base.img";
    const std::string image_ = work_ / "cut.img";
    const std::string log_ = work_ / "writes.log";
    std::unique_ptr<ChildProcess> recorder_;
    std::size_t passFrom_ = 0;
    std::size_t passTo_ = 0;
    std::string log_bytes_;
    std::vector<Entry> entries_;
    const unsigned seed_ = static_cast<unsigned>(Number("POWERCUT_SEED", 20261225));
    const int cutsOfEachKind_ = Number("POWERCUT_CUTS", 8);
    std::mt19937 random_{seed_};
    std::vector<std::string> spared_; // recording_disk's SPARED_FROM and SPARED_TO, if any
};

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 6 ? argv[5] : "";
    const bool failing = mode == "failing" || mode == "failing-sectors";
    if (argc < 4 || argc > 6 || (argc == 6 && !failing)) {
        std::fprintf(stderr, "usage: powercut_test RECORDING_DISK REWRITE_CHILD FSTYPE "
                             "[REPLACEMENT [failing|failing-sectors]]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::geteuid() != 0) {
        std::printf("SKIP: mounting file systems needs root\n");
        return SkipStatus;
    }
    // Every mount goes with this process, whatever happens to it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::printf("SKIP: no private mount namespace: %s\n", std::strerror(errno));
        return SkipStatus;
    }
    PowerCutRun run(argv[1], argv[2], argv[3], argc >= 5 ? argv[4] : "neu!");
    return failing ? run.RunFailing(mode == "failing-sectors") : run.Run();
}
