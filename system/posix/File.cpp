#include "system/File.h"

#include "system/FileSeam.h"
#include "system/InOutError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace sys {

void KillThisProcess() {
    ::kill(::getpid(), SIGKILL);
    std::_Exit(128 + SIGKILL);
}

namespace {

// write(2), or what the active seam makes of it.
ssize_t SystemWrite(int fd, const void* buffer, std::size_t count) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        const FileSeam::WriteCall made = ActiveFileSeam->Write(count);
        if (made.failErrno != 0) {
            errno = made.failErrno;
            return -1;
        }
        count = made.count;
    }
    return ::write(fd, buffer, count);
}

// A socket, or a device with nothing behind it, fails to open at all instead of opening for
// fstat to refuse; it is refused all the same.
int RefusalOrError(const std::string& name, int openError) {
    struct stat status;
    if ((openError == ENXIO || openError == ENODEV) && ::stat(name.c_str(), &status) == 0 &&
        !S_ISREG(status.st_mode)) {
        return EACCES;
    }
    return openError;
}

// Not in every kernel header.
constexpr unsigned long ConfigFsMagic = 0x62656570;

// Kernel pseudo file systems: their "regular files" are settings and views of the kernel.
// They have no block device behind them, only an anonymous device number (major 0); the
// file system's type is asked only then, since statfs is not cheap on every file system.
bool IsPseudoFileSystem(int fd, dev_t device) {
    if (major(device) != 0) {
        return false;
    }
    struct statfs system;
    if (::fstatfs(fd, &system) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case ConfigFsMagic:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
}

std::int64_t Nanoseconds(const struct timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// The handler only counts: the rewrite looks at its leases between two chunks.
std::atomic<unsigned> LeaseEventCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

extern "C" void NoteLeaseEvent(int) {
    LeaseEventCount.fetch_add(1, std::memory_order_relaxed);
}

// A real-time signal of its own, so that nothing else's handler takes it. The kernel sends
// SIGIO instead when the queue of real-time signals is full, and SIGIO would end the program
// by default, so it is caught the same way.
int LeaseSignal() {
    return SIGRTMIN + 5;
}

// Leases are taken on the window thread and on the rewrite's read-ahead thread.
void CatchLeaseEvents() {
    static const bool caught = [] {
        struct sigaction action {};
        action.sa_handler = NoteLeaseEvent;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(LeaseSignal(), &action, nullptr);
        ::sigaction(SIGIO, &action, nullptr);
        return true;
    }();
    (void)caught;
}

// Whether /proc shows a lease on fd, which F_GETLEASE cannot tell once it is breaking; nullopt
// where /proc cannot tell.
std::optional<bool> LeaseOnProc(int fd) {
    const std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
    const int info = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) {
        return std::nullopt;
    }
    char text[4096];
    std::size_t length = 0;
    for (ssize_t n;
         length < sizeof text && (n = ::read(info, text + length, sizeof text - length)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(info);
            return std::nullopt;
        }
        length += static_cast<std::size_t>(n);
    }
    ::close(info);
    return std::string_view(text, length).find(" LEASE ") != std::string_view::npos;
}

} // namespace

bool SkippedBytesStayHoles() {
    return true;
}

// Reading is mostly the kernel's copy out of the page cache, which scales with threads up to
// the memory bandwidth, and from a cold disk more reads in flight keep it busier; beyond
// sixteen the gain is small and the start-up cost is not.
std::size_t MostReaderThreads() {
    return 16;
}

File::~File() {
    if (fd_ >= 0) {
        ForgetWriteBack();
        ::close(fd_);
    }
}

bool File::IsOpen() const {
    return fd_ >= 0;
}

void File::OpenExisting() {
    OpenWith(0, false);
}

void File::OpenOrCreate() {
    OpenWith(O_CREAT, false);
}

void File::CreateExclusive() {
    OpenWith(O_CREAT | O_EXCL, true);
}

void File::OpenOwn() {
    OpenWith(0, true);
}

// O_NONBLOCK keeps a FIFO or device from blocking the open before fstat can refuse it.
void File::OpenWith(int extraFlags, bool ownFile) {
    const int fd = ::open(name_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags,
                          ownFile ? 0600 : 0666);
    if (fd < 0) {
        RaiseInOutError(RefusalOrError(name_, errno), name_);
    }
    Adopt(fd, ownFile);
}

bool File::OpenExistingGuarded() {
    OpenExisting();
    return TakeWriteLease();
}

// A lease is granted only to the file's owner (or with CAP_LEASE), on a file no other
// descriptor has open, on a file system that has leases; any refusal just means none.
bool File::TakeWriteLease() {
    CatchLeaseEvents();
    const unsigned events = LeaseEventCount.load(std::memory_order_acquire);
    leased_ = ::fcntl(fd_, F_SETSIG, LeaseSignal()) == 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    if (leased_) {
        // The lease makes the thread that took it the owner its signal goes to; a worker
        // thread may take it and end before the lease breaks, so the whole process is made
        // the owner: any thread that does not block the signal counts it.
        struct f_owner_ex owner {
            F_OWNER_PID, ::getpid()
        };
        if (::fcntl(fd_, F_SETOWN_EX, &owner) != 0) {
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
            leased_ = false;
        }
    }
    lease_ = leased_ ? WriteLease::Held : WriteLease::None;
    leaseEventsSeen_ = events;
    return leased_;
}

// F_GETLEASE tells the type the lease is to become: F_RDLCK while a reader waits and once the
// kernel let it in; F_UNLCK both while a writer waits and once the kernel removed the lease,
// which only the lease's line in /proc tells apart.
WriteLease File::Lease() {
    if (!leased_) {
        return WriteLease::None;
    }
    const unsigned events = LeaseEventCount.load(std::memory_order_acquire);
    if (events == leaseEventsSeen_) {
        return lease_;
    }
    switch (::fcntl(fd_, F_GETLEASE)) {
    case F_WRLCK:
        lease_ = WriteLease::Held;
        break;
    case F_RDLCK:
        lease_ = WriteLease::ReaderWants;
        break;
    case F_UNLCK:
        lease_ = LeaseOnProc(fd_).value_or(false) ? WriteLease::WriterWaits : WriteLease::Broken;
        break;
    default:
        lease_ = WriteLease::Broken;
    }
    leaseEventsSeen_ = events;
    return lease_;
}

void File::ReleaseWriteLease() noexcept {
    if (leased_) {
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        leased_ = false;
        lease_ = WriteLease::None;
    }
}

unsigned File::LeaseEvents() {
    return LeaseEventCount.load(std::memory_order_acquire);
}

bool File::OpenExistingUnlessLink() {
    const std::size_t slash = name_.rfind('/');
    const std::string folderName =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name_.substr(0, slash));
    const std::string last = slash == std::string::npos ? name_ : name_.substr(slash + 1);
    const int folder = ::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        RaiseInOutError(errno, name_);
    }
    const int fd =
        ::openat(folder, last.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    const int error = errno;
    struct stat status;
    const bool link = fd < 0 && (error == ELOOP || error == EMLINK) &&
                      ::fstatat(folder, last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(status.st_mode);
    ::close(folder);
    if (link) {
        return false;
    }
    if (fd < 0) {
        RaiseInOutError(RefusalOrError(name_, error), name_);
    }
    Adopt(fd, false);
    return true;
}

// Keeps fd when it is a regular file the rules let the program write; closes it otherwise.
void File::Adopt(int fd, bool ownFile) {
    struct stat status;
    int failure = 0;
    if (::fstat(fd, &status) != 0) {
        failure = errno;
    } else if (!S_ISREG(status.st_mode) || (!ownFile && (status.st_mode & 0222) == 0) ||
               IsPseudoFileSystem(fd, status.st_dev)) {
        failure = EACCES;
    } else if (::fcntl(fd, F_SETFL, 0) != 0) {
        // F_SETFL sets only O_APPEND, O_ASYNC, O_DIRECT, O_NOATIME and O_NONBLOCK, and the
        // open asked for none of them but O_NONBLOCK: 0 clears it without asking first.
        failure = errno;
    }
    if (failure != 0) {
        ::close(fd);
        RaiseInOutError(failure, name_);
    }
    fd_ = fd;
}

bool File::TryLockForWriting() {
    RunSeamBeforeTryLock();
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int result;
    do {
        result = ::fcntl(fd_, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return true;
    }
    if (errno == EAGAIN || errno == EACCES) {
        return false;
    }
    RaiseInOutError(errno, name_);
}

// An OFD lock never keeps anyone from reading.
bool File::TryLockLeavingReadable() {
    return TryLockForWriting();
}

FileIdentity File::Identity() {
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        RaiseInOutError(errno, name_);
    }
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size), Nanoseconds(status.st_mtim),
            Nanoseconds(status.st_ctim)};
}

// Most file systems derive f_fsid from their UUID; one that reports none is known by its
// device number, marked so that it never equals a real f_fsid of the same bits.
namespace {

// The kernel's ioctl for a file system's UUID (Linux 6.5 on); older headers lack it.
struct FileSystemUuid {
    std::uint8_t length;
    std::uint8_t bytes[16];
};
#ifndef FS_IOC_GETFSUUID
#define FS_IOC_GETFSUUID _IOR(0x15, 0, FileSystemUuid)
#endif

} // namespace

// The UUID where the kernel tells it, since some file systems (xfs) derive f_fsid from the
// device number; else f_fsid; else, marked by the top bit, the device number itself.
std::uint64_t File::FileSystemId() {
    FileSystemUuid uuid{};
    if (::ioctl(fd_, FS_IOC_GETFSUUID, &uuid) == 0 && uuid.length >= 8 && uuid.length <= 16) {
        std::uint64_t id = 0;
        for (std::uint8_t i = 0; i < uuid.length; ++i) {
            id = (id << 8 | id >> 56) ^ uuid.bytes[i];
        }
        return id & ~(std::uint64_t{1} << 63);
    }
    struct statfs system;
    if (::fstatfs(fd_, &system) != 0) {
        RaiseInOutError(errno, name_);
    }
    const auto low = static_cast<std::uint32_t>(system.f_fsid.__val[0]);
    const auto high = static_cast<std::uint32_t>(system.f_fsid.__val[1]);
    if (low != 0 || high != 0) {
        return ((std::uint64_t{high} << 32) | low) & ~(std::uint64_t{1} << 63);
    }
    return (std::uint64_t{1} << 63) | Identity().device;
}

FileBirth File::Birth() {
    struct statx status {};
    if (::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &status) != 0) {
        RaiseInOutError(errno, name_);
    }
    FileBirth birth;
    if ((status.stx_mask & STATX_BTIME) != 0) {
        birth.bornNanoseconds =
            std::int64_t{status.stx_btime.tv_sec} * 1'000'000'000 + status.stx_btime.tv_nsec;
    }
    return birth;
}

Room File::FileSystemRoom() {
    struct statvfs system;
    if (::fstatvfs(fd_, &system) != 0) {
        RaiseInOutError(errno, name_);
    }
    return {std::uint64_t{system.f_bavail} * system.f_frsize,
            std::uint64_t{system.f_blocks} * system.f_frsize};
}

// Where the file system cannot tell holes, the whole file counts as data. The file's position
// stays where it was.
std::uint64_t File::DataBytes() {
    const auto size = static_cast<off_t>(Size());
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    std::uint64_t data = 0;
    for (off_t at = 0; at < size;) {
        const off_t start = ::lseek(fd_, at, SEEK_DATA);
        if (start < 0) {
            if (errno != ENXIO) {
                data = static_cast<std::uint64_t>(size);
            }
            break; // ENXIO: nothing but a hole up to the end
        }
        off_t end = ::lseek(fd_, start, SEEK_HOLE);
        if (end < 0) {
            end = size;
        }
        data += static_cast<std::uint64_t>(end - start);
        at = end;
    }
    if (position >= 0) {
        ::lseek(fd_, position, SEEK_SET);
    }
    return data;
}

std::uint64_t File::AllocatedBytes() {
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        RaiseInOutError(errno, name_);
    }
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

std::uint64_t File::Size() {
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        RaiseInOutError(errno, name_);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    if (const int error = SeamReadError(name_); error != 0) [[unlikely]] {
        RaiseInOutError(error, name_);
    }
    ssize_t delivered;
    do {
        delivered = ::read(fd_, buffer, count);
    } while (delivered < 0 && errno == EINTR);
    if (delivered < 0) {
        RaiseInOutError(errno, name_);
    }
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("read", static_cast<std::uint64_t>(delivered));
    }
    return static_cast<std::size_t>(delivered);
}

// RWF_NOWAIT delivers what the page cache holds and no more; the rest of the block is read as
// a plain read would, so a disk file still delivers full blocks until its end.
std::optional<std::size_t> File::ReadIfInMemory(void* buffer, std::size_t count) {
    struct iovec block {
        buffer, count
    };
    ssize_t delivered;
    do {
        delivered = ::preadv2(fd_, &block, 1, -1, RWF_NOWAIT);
    } while (delivered < 0 && errno == EINTR);
    if (delivered < 0) {
        if (errno == EAGAIN) {
            return std::nullopt;
        }
        if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
            return Read(buffer, count); // a kernel or file system that cannot tell
        }
        RaiseInOutError(errno, name_);
    }
    std::size_t total = static_cast<std::size_t>(delivered);
    bool atEnd = delivered == 0;
    while (!atEnd && total < count) {
        const ssize_t more = ::read(fd_, static_cast<char*>(buffer) + total, count - total);
        if (more < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseInOutError(errno, name_);
        }
        atEnd = more == 0;
        total += static_cast<std::size_t>(more);
    }
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("read", total);
    }
    return total;
}

void File::Write(const void* buffer, std::size_t count) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("write", count);
    }
    const char* next = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t accepted = SystemWrite(fd_, next, count);
        if (accepted < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseInOutError(errno, name_);
        }
        if (accepted == 0) {
            // A regular file never accepts nothing of a non-empty write; do not spin on it.
            RaiseInOutError(EIO, name_);
        }
        next += accepted;
        count -= static_cast<std::size_t>(accepted);
    }
}

void File::Reserve(std::uint64_t size) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("reserve", size);
    }
    if (size == 0) {
        return;
    }
    // fallocate does not look at the file-size limit that a write would hit later.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
        RaiseInOutError(EFBIG, name_);
    }
    // FALLOC_FL_KEEP_SIZE: the file keeps its length, so a failure leaves it as it was.
    int result;
    do {
        result = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP) {
        RaiseInOutError(errno, name_);
    }
}

void File::Seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        RaiseInOutError(errno, name_);
    }
}

void File::Truncate(std::uint64_t size) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("truncate", size);
    }
    int result;
    do {
        result = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        RaiseInOutError(errno, name_);
    }
}

namespace {

// Starts write-backs on a thread of its own. sync_file_range waits whenever the disk's request
// queue is full, which beside another program that keeps writing is seconds at a time; the
// caller only hands its file over and goes on. A file asked for again while its hint is still
// waiting is not queued twice: the one waiting covers what was written meanwhile.
class WriteBackStarter {
public:
    static WriteBackStarter& Instance() {
        // Never destroyed: the thread may still wait on it while the program ends.
        static WriteBackStarter* const starter = new WriteBackStarter;
        return *starter;
    }

    void Start(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(waiting_.begin(), waiting_.end(), fd) != waiting_.end()) {
            return;
        }
        if (!running_) {
            try {
                std::thread([this] { Work(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
                // No thread to spare: the flush that follows writes the data all the same.
                return;
            }
        }
        waiting_.push_back(fd);
        wake_.notify_one();
    }

    // Before fd is closed: its hint waiting is dropped, and one under way has returned.
    void Forget(int fd) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), fd), waiting_.end());
        done_.wait(lock, [&] { return inFlight_ != fd; });
    }

private:
    WriteBackStarter() {
        // A child of fork has no such thread: it starts its own when it needs one.
        ::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                         [] {
                             WriteBackStarter& self = Instance();
                             // The parent's thread may have been waiting on them: in the child
                             // they would wait for a waiter that is not there.
                             new (&self.wake_) std::condition_variable;
                             new (&self.done_) std::condition_variable;
                             self.waiting_.clear();
                             self.inFlight_ = -1;
                             self.running_ = false;
                             self.mutex_.unlock();
                         });
    }

    [[noreturn]] void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !waiting_.empty(); });
            inFlight_ = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            // Only a hint: a failure here shows again, and is raised, when the file is flushed.
            ::sync_file_range(inFlight_, 0, 0, SYNC_FILE_RANGE_WRITE);
            lock.lock();
            inFlight_ = -1;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<int> waiting_;
    int inFlight_ = -1;
    bool running_ = false;
};

} // namespace

// A write-back started for this handle must not reach a file that gets its number later.
void File::ForgetWriteBack() noexcept {
    if (writeBackStarted_) {
        writeBackStarted_ = false;
        WriteBackStarter::Instance().Forget(fd_);
    }
}

void File::StartWriteBack() {
    writeBackStarted_ = true;
    WriteBackStarter::Instance().Start(fd_);
}

void File::DropFromMemory(std::uint64_t offset, std::uint64_t size) noexcept {
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(size), POSIX_FADV_DONTNEED);
}

void File::FlushData() {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("flush");
        if (const int error = SeamFlushError(); error != 0) {
            RaiseInOutError(error, name_);
        }
    }
    SyncData();
}

// Each fdatasync waits for its own file's data and then for the disk to empty its cache; run
// one after another they pay the cache round once per file, run together the block layer
// serves the waiting ones in one round.
void File::FlushDataOfAll(const std::vector<File*>& files) {
    constexpr std::size_t MaxTogether = 16;
    if (files.size() == 1) {
        files.front()->FlushData();
        return;
    }
    // The seam counts and fails the flushes on this thread, in the files' order.
    std::vector<int> seamErrors(files.size(), 0);
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            ActiveFileSeam->Record("flush");
            seamErrors[i] = SeamFlushError();
        }
    }
    std::vector<std::exception_ptr> failures(files.size());
    std::atomic<std::size_t> next{0};
    const auto flush = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            try {
                if (seamErrors[i] != 0) [[unlikely]] {
                    RaiseInOutError(seamErrors[i], files[i]->name_);
                }
                files[i]->SyncData();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t i = 1; i < std::min(files.size(), MaxTogether); ++i) {
                helpers.emplace_back(flush);
            }
        } catch (const std::system_error&) {
            // Fewer helpers: this thread flushes what they would have.
        }
        flush();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

void File::SyncData() {
    int result;
    do {
        result = ::fdatasync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        RaiseInOutError(errno, name_);
    }
}

// The descriptor is gone after close(2) whatever it reports, so the handle is closed either way.
void File::Close() {
    ForgetWriteBack();
    const int fd = fd_;
    fd_ = -1;
    leased_ = false;
    lease_ = WriteLease::None;
    if (::close(fd) != 0 && errno != EINTR) {
        RaiseInOutError(errno, name_);
    }
}

void File::CloseAfterFailure() noexcept {
    if (fd_ >= 0) {
        ForgetWriteBack();
        ::close(fd_);
        fd_ = -1;
    }
    leased_ = false;
    lease_ = WriteLease::None;
}

} // namespace sys
