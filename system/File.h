#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// What a file is and how it stood when it was looked at: another program's change shows as a
// new size or modification time, a swapped name as another device or inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What tells a file from one made later that got its number again once the first was
// removed: when it was made (the birth time where the file system keeps one; 0 where none is
// known, and on Windows) and, on Windows, the volume's 128-bit file id (zero elsewhere).
struct FileBirth {
    std::int64_t bornNanoseconds = 0;
    std::uint64_t longIdLow = 0;
    std::uint64_t longIdHigh = 0;
    bool operator==(const FileBirth&) const = default;
};

// How much room a file system has: the bytes the program may still allocate there, and its
// whole size.
struct Room {
    std::uint64_t available = 0;
    std::uint64_t total = 0;
};

// How a file's write lease stands (File::OpenExistingGuarded, File::TakeWriteLease). While one
// is held, another program's open of the file waits until the holder releases it.
enum class WriteLease {
    None, // not taken, released, or not to be had here
    Held, // nobody else has opened the file since it was taken
    // A reader waits in its open, or the system let it in when the holder did not answer in
    // time; a writer's open still waits.
    ReaderWants,
    WriterWaits, // another program waits in its open of the file for writing
    // The system broke it because the holder did not answer in time: another program may
    // have written the file since.
    Broken,
};

// The most threads worth reading files at once here: beyond it, starting one more costs
// more than the reads in flight that it adds.
std::size_t MostReaderThreads();

// Whether bytes skipped past a file's end before a later write stay holes that take no room,
// as on the usual POSIX file systems; a Windows file not marked sparse gets them allocated.
bool SkippedBytesStayHoles();

// A file handle bound to a name. Every operation checks its outcome at once and raises
// InOutError on failure. Only regular files are opened; a file whose permission bits
// grant write access to nobody (on Windows: one with the read-only attribute) counts as
// read-only and is refused with access denied, even for root or an administrator.
class File {
public:
    // The longest name a handle keeps: the Windows path limit without its zero byte.
    static constexpr std::size_t MaxPathLength = 259;

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Keeps at most MaxPathLength bytes of the name.
    void Bind(const std::string& name);
    const std::string& Name() const { return name_; }
    bool IsOpen() const;

    // Opens an existing file for reading and writing.
    void OpenExisting();
    // The same, from the handle of the name's folder, unless the name's last part is a link
    // (to a file or not): then returns false and opens nothing.
    bool OpenExistingUnlessLink();
    // Opens an existing file for reading and writing, as OpenExisting does, and keeps other
    // programs from writing it behind the handle's back where the system can. On Linux that
    // is a write lease, held until ReleaseWriteLease or Close: another program's open waits
    // and the holder learns of it (Lease). On Windows the handle shares only reading, so
    // another writer's open fails with a sharing violation until Close. Returns whether the
    // file is guarded so; false where no lease can be had (the file open elsewhere, a file
    // system without leases, another handle writing it on Windows): it is opened all the same.
    bool OpenExistingGuarded();
    // Takes the write lease on a file opened before; false where none can be had (always on
    // Windows, where only the open can keep writers out).
    bool TakeWriteLease();
    // How the lease stands; a look at a flag unless a lease of this process was broken or
    // wanted since the last look.
    WriteLease Lease();
    // Lets waiting openers in. On Windows the handle keeps writers out until it is closed.
    void ReleaseWriteLease() noexcept;
    // Counts every break or want of a lease of this process so far: while it stays the same,
    // no lease changed.
    static unsigned LeaseEvents();

    // Opens for reading and writing, creating the file when it is missing; never truncates.
    void OpenOrCreate();
    // Creates a new file that only its owner may read and write; fails when the name exists.
    void CreateExclusive();
    // Opens an existing file for reading and writing whatever its permission bits say (the
    // program's own files); still only a regular file.
    void OpenOwn();

    // Takes an advisory write lock on the whole file, owned by this open handle, so that a
    // cooperating program (or a second handle of this one) is refused instead of racing.
    // A lock held elsewhere raises the "in use" error (code EBUSY).
    void LockForWriting();
    // The same, but reports a lock held elsewhere as false instead of raising.
    bool TryLockForWriting();
    // The same lock for a file that other programs read while it is held (a journal): where
    // a lock keeps other handles from reading the bytes it covers (Windows), it covers only a
    // byte far past any data, inside the range that TryLockForWriting covers, so either lock
    // refuses the other.
    bool TryLockLeavingReadable();
    void LockLeavingReadable();

    FileIdentity Identity();
    // The identity of the file system the file lives on, as the file system itself keeps it
    // (its UUID, or statfs's f_fsid; a volume's serial number): unlike a device number it stays
    // the same when the disk comes back under another device after a reboot.
    std::uint64_t FileSystemId();
    FileBirth Birth();
    // The room on the file system that holds the file.
    Room FileSystemRoom();
    // The bytes of the file that are not holes: what a copy that keeps its holes takes.
    std::uint64_t DataBytes();
    // The bytes the file system has allocated for the file.
    std::uint64_t AllocatedBytes();

    std::uint64_t Size();
    // Returns the bytes delivered; 0 at the end of the file.
    std::size_t Read(void* buffer, std::size_t count);
    // Reads as Read does, but only when the first bytes asked for are in memory already:
    // none, with nothing read, when they would have to come from the disk first. Where the
    // system cannot tell without waiting, every read counts as one from memory.
    std::optional<std::size_t> ReadIfInMemory(void* buffer, std::size_t count);
    // Writes all count bytes; a short write is completed.
    void Write(const void* buffer, std::size_t count);
    // Reserves room for size bytes without changing the file's length, where the file
    // system supports it, so that running out of room fails before anything is written.
    void Reserve(std::uint64_t size);
    void Rewind() { Seek(0); }
    void Seek(std::uint64_t offset);
    void Truncate(std::uint64_t size);
    // Starts writing the file's changed content back to the disk, without waiting for it.
    void StartWriteBack();
    // Only a hint: size bytes from offset on need not stay in memory once they are on the
    // disk; a later read may take them from there. Bytes not yet written back stay.
    void DropFromMemory(std::uint64_t offset, std::uint64_t size) noexcept;
    // Makes the file's content and length durable on the disk.
    void FlushData();
    // Makes each file's content and length durable, as FlushData does, with the flushes under
    // way together so that the disk serves them in a few rounds instead of one round each.
    // Every flush ends before the first failure, in the order given, is raised.
    static void FlushDataOfAll(const std::vector<File*>& files);
    void Close();
    // Closes the handle on the way out of a failed operation; what close reports is not
    // examined, so the first failure is the one that is raised.
    void CloseAfterFailure() noexcept;

private:
    void OpenWith(int extraFlags, bool ownFile);
#ifndef _WIN32
    void Adopt(int fd, bool ownFile);
    void SyncData();
    void ForgetWriteBack() noexcept;
#endif

    std::string name_;
#ifdef _WIN32
    void* handle_ = nullptr; // the system's HANDLE while open
    bool sharesOnlyReading_ = false;
#else
    int fd_ = -1;
    bool leased_ = false;
    WriteLease lease_ = WriteLease::None; // as last looked at
    unsigned leaseEventsSeen_ = 0;
    bool writeBackStarted_ = false;
#endif
};

} // namespace sys
