#include "system/File.h"

#include "system/FileSeam.h"
#include "system/InOutError.h"
#include "system/win32/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <windows.h>
#include <winioctl.h>

namespace sys {

void KillThisProcess() {
    ::TerminateProcess(::GetCurrentProcess(), 9);
    std::_Exit(9);
}

namespace {

// One ReadFile or WriteFile moves at most this many bytes: its count is 32 bits wide.
constexpr std::size_t MostBytesPerCall = std::size_t{1} << 30;

HANDLE Native(void* handle) {
    return static_cast<HANDLE>(handle);
}

[[noreturn]] void RaiseLastError(const std::string& name) {
    RaiseSystemError(::GetLastError(), name);
}

// WriteFile, or what the active seam makes of it; a failure the seam injects carries the C
// library's error number, as the tests give it.
DWORD SystemWrite(HANDLE handle, const char* buffer, DWORD count, const std::string& name) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        const FileSeam::WriteCall made = ActiveFileSeam->Write(count);
        if (made.failErrno != 0) {
            RaiseInOutError(made.failErrno, name);
        }
        count = static_cast<DWORD>(made.count);
    }
    DWORD accepted = 0;
    if (!::WriteFile(handle, buffer, count, &accepted, nullptr)) {
        RaiseLastError(name);
    }
    return accepted;
}

std::int64_t Nanoseconds(const LARGE_INTEGER& time) {
    return time.QuadPart * 100;
}

std::uint64_t Position(HANDLE handle, const std::string& name) {
    LARGE_INTEGER zero{}, now{};
    if (!::SetFilePointerEx(handle, zero, &now, FILE_CURRENT)) {
        RaiseLastError(name);
    }
    return static_cast<std::uint64_t>(now.QuadPart);
}

void MoveTo(HANDLE handle, std::uint64_t offset, const std::string& name) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) {
        RaiseLastError(name);
    }
}

} // namespace

bool SkippedBytesStayHoles() {
    return false;
}

// Under Wine a thread takes about a millisecond to start, made through the same server that
// every open waits for, and four threads already read as fast as Wine reads at all.
std::size_t MostReaderThreads() {
    return 4;
}

File::~File() {
    CloseAfterFailure();
}

bool File::IsOpen() const {
    return handle_ != nullptr;
}

void File::OpenExisting() {
    OpenWith(OPEN_EXISTING, false);
}

void File::OpenOrCreate() {
    OpenWith(OPEN_ALWAYS, false);
}

void File::CreateExclusive() {
    OpenWith(CREATE_NEW, true);
}

void File::OpenOwn() {
    OpenWith(OPEN_EXISTING, true);
}

namespace {

// Opens a disk file for reading and writing, or raises; attributes gets its attributes.
// The program's own files (the journal, saved originals) also let others delete and rename
// them, as the journal is renamed and removed while it is open.
HANDLE OpenDiskFile(const std::string& name, DWORD disposition, bool ownFile, DWORD flags,
                    DWORD& attributes, bool shareWriting = true) {
    const DWORD sharing = FILE_SHARE_READ | (shareWriting ? FILE_SHARE_WRITE : DWORD{0}) |
                          (ownFile ? FILE_SHARE_DELETE : DWORD{0});
    const HANDLE handle =
        ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RaiseLastError(name);
    }
    // A device (CON, NUL, COM1) or a pipe opens like a file; only disk files are files here.
    // The read-only attribute is checked as well: an administrator, or root under Wine, may
    // be let through by the system. The attributes come from the basic information alone:
    // the whole information asks the volume for its serial number too, which under Wine
    // costs more than opening and reading a small file.
    DWORD failure = 0;
    FILE_BASIC_INFO information;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        failure = ERROR_ACCESS_DENIED;
    } else if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &information,
                                               sizeof information)) {
        failure = ::GetLastError();
    } else if ((information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
               (!ownFile && (information.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
        failure = ERROR_ACCESS_DENIED;
    }
    if (failure != 0) {
        ::CloseHandle(handle);
        RaiseSystemError(failure, name);
    }
    attributes = information.FileAttributes;
    return handle;
}

} // namespace

void File::OpenWith(int disposition, bool ownFile) {
    DWORD attributes = 0;
    handle_ = OpenDiskFile(name_, static_cast<DWORD>(disposition), ownFile, 0, attributes);
}

// Another handle that writes the file already makes the open that shares only reading fail
// with a sharing violation; the file is then opened as every other one is.
bool File::OpenExistingGuarded() {
    DWORD attributes = 0;
    try {
        handle_ = OpenDiskFile(name_, OPEN_EXISTING, false, 0, attributes, false);
        sharesOnlyReading_ = true;
        return true;
    } catch (const InOutError& error) {
        if (error.Number() != ERROR_SHARING_VIOLATION) {
            throw;
        }
    }
    OpenExisting();
    return false;
}

bool File::TakeWriteLease() {
    return sharesOnlyReading_;
}

WriteLease File::Lease() {
    return sharesOnlyReading_ ? WriteLease::Held : WriteLease::None;
}

void File::ReleaseWriteLease() noexcept {}

unsigned File::LeaseEvents() {
    return 0;
}

// The link itself is opened, never what it leads to, and then told by its attribute. Windows
// opens every name from its folder's handle in the kernel already.
bool File::OpenExistingUnlessLink() {
    DWORD attributes = 0;
    const HANDLE handle =
        OpenDiskFile(name_, OPEN_EXISTING, false, FILE_FLAG_OPEN_REPARSE_POINT, attributes);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(handle);
        return false;
    }
    handle_ = handle;
    return true;
}

namespace {

// The range from range's offset on, length bytes; false when another handle holds a lock in
// it.
bool TryLockRange(HANDLE handle, OVERLAPPED& range, DWORD lengthLow, DWORD lengthHigh,
                  const std::string& name) {
    RunSeamBeforeTryLock();
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, lengthLow,
                     lengthHigh, &range)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return false;
    }
    RaiseSystemError(error, name);
}

} // namespace

bool File::TryLockForWriting() {
    OVERLAPPED whole{};
    return TryLockRange(Native(handle_), whole, MAXDWORD, MAXDWORD, name_);
}

// One byte at 2^62: no file holds data there, and the whole-file lock covers it.
bool File::TryLockLeavingReadable() {
    OVERLAPPED marker{};
    marker.OffsetHigh = DWORD{1} << 30;
    return TryLockRange(Native(handle_), marker, 1, 0, name_);
}

// The volume and the file index tell files apart as the device and inode do elsewhere.
FileIdentity File::Identity() {
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO times;
    if (!::GetFileInformationByHandle(Native(handle_), &information) ||
        !::GetFileInformationByHandleEx(Native(handle_), FileBasicInfo, &times, sizeof times)) {
        RaiseLastError(name_);
    }
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
            (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
            Nanoseconds(times.LastWriteTime), Nanoseconds(times.ChangeTime)};
}

std::uint64_t File::FileSystemId() {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(Native(handle_), &information)) {
        RaiseLastError(name_);
    }
    return information.dwVolumeSerialNumber;
}

// The volume's 128-bit file id, which NTFS and ReFS never give a later file; zero on a file
// system without (FAT). The creation time is left out: NTFS hands a removed file's creation
// time to a new file made under its name within seconds (tunneling), any program may set it,
// and Wine derives it from the time of the last change.
FileBirth File::Birth() {
    FileBirth birth;
    FILE_ID_INFO id;
    if (::GetFileInformationByHandleEx(Native(handle_), FileIdInfo, &id, sizeof id)) {
        for (int i = 0; i < 8; ++i) {
            birth.longIdLow |= std::uint64_t{id.FileId.Identifier[i]} << (8 * i);
            birth.longIdHigh |= std::uint64_t{id.FileId.Identifier[8 + i]} << (8 * i);
        }
    }
    return birth;
}

// The room of the volume that holds the file's folder.
Room File::FileSystemRoom() {
    const std::size_t separator = name_.find_last_of("\\/");
    const std::string folder =
        separator == std::string::npos ? "." : name_.substr(0, separator + 1);
    ULARGE_INTEGER available{}, total{};
    if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, &total, nullptr)) {
        RaiseLastError(name_);
    }
    return {available.QuadPart, total.QuadPart};
}

// Only a file marked sparse can have holes; its allocated ranges are its data.
std::uint64_t File::DataBytes() {
    FILE_BASIC_INFO information;
    if (!::GetFileInformationByHandleEx(Native(handle_), FileBasicInfo, &information,
                                        sizeof information)) {
        RaiseLastError(name_);
    }
    const std::uint64_t size = Size();
    if ((information.FileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) {
        return size;
    }
    FILE_ALLOCATED_RANGE_BUFFER asked{};
    asked.Length.QuadPart = static_cast<LONGLONG>(size);
    std::uint64_t data = 0;
    for (;;) {
        FILE_ALLOCATED_RANGE_BUFFER ranges[64];
        DWORD returned = 0;
        const bool whole =
            ::DeviceIoControl(Native(handle_), FSCTL_QUERY_ALLOCATED_RANGES, &asked, sizeof asked,
                              ranges, sizeof ranges, &returned, nullptr);
        if (!whole && ::GetLastError() != ERROR_MORE_DATA) {
            return size;
        }
        const DWORD count = returned / sizeof ranges[0];
        for (DWORD i = 0; i < count; ++i) {
            data += static_cast<std::uint64_t>(ranges[i].Length.QuadPart);
        }
        if (whole || count == 0) {
            return data;
        }
        const LONGLONG end =
            ranges[count - 1].FileOffset.QuadPart + ranges[count - 1].Length.QuadPart;
        asked.Length.QuadPart -= end - asked.FileOffset.QuadPart;
        asked.FileOffset.QuadPart = end;
    }
}

std::uint64_t File::AllocatedBytes() {
    FILE_STANDARD_INFO information;
    if (!::GetFileInformationByHandleEx(Native(handle_), FileStandardInfo, &information,
                                        sizeof information)) {
        RaiseLastError(name_);
    }
    return static_cast<std::uint64_t>(information.AllocationSize.QuadPart);
}

std::uint64_t File::Size() {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(Native(handle_), &size)) {
        RaiseLastError(name_);
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        if (const int error = ActiveFileSeam->ReadError(name_); error != 0) {
            RaiseInOutError(error, name_);
        }
    }
    DWORD delivered = 0;
    if (!::ReadFile(Native(handle_), buffer, static_cast<DWORD>(std::min(count, MostBytesPerCall)),
                    &delivered, nullptr)) {
        RaiseLastError(name_);
    }
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("read", delivered);
    }
    return delivered;
}

// Windows has no read that declines to wait for the disk.
std::optional<std::size_t> File::ReadIfInMemory(void* buffer, std::size_t count) {
    return Read(buffer, count);
}

void File::Write(const void* buffer, std::size_t count) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("write", count);
    }
    const char* next = static_cast<const char*>(buffer);
    while (count > 0) {
        const DWORD accepted = SystemWrite(
            Native(handle_), next, static_cast<DWORD>(std::min(count, MostBytesPerCall)), name_);
        if (accepted == 0) {
            // A disk file never accepts nothing of a non-empty write; do not spin on it.
            RaiseInOutError(EIO, name_);
        }
        next += accepted;
        count -= accepted;
    }
}

void File::Reserve(std::uint64_t size) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("reserve", size);
    }
    // An allocation below the file's length would cut the file, so only growth is asked for.
    if (size == 0 || size <= Size()) {
        return;
    }
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(Native(handle_), FileAllocationInfo, &allocation,
                                      sizeof allocation)) {
        const DWORD error = ::GetLastError();
        // File systems that cannot reserve room say so in one of these ways.
        if (error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
            error != ERROR_INVALID_PARAMETER && error != ERROR_CALL_NOT_IMPLEMENTED) {
            RaiseSystemError(error, name_);
        }
    }
}

void File::Seek(std::uint64_t offset) {
    MoveTo(Native(handle_), offset, name_);
}

// SetEndOfFile cuts at the file pointer; the pointer is put back where it was, as a cut by
// length leaves it elsewhere.
void File::Truncate(std::uint64_t size) {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("truncate", size);
    }
    const HANDLE handle = Native(handle_);
    const std::uint64_t position = Position(handle, name_);
    MoveTo(handle, size, name_);
    if (!::SetEndOfFile(handle)) {
        const DWORD error = ::GetLastError();
        ::SetFilePointerEx(handle, LARGE_INTEGER{.QuadPart = static_cast<LONGLONG>(position)},
                           nullptr, FILE_BEGIN);
        RaiseSystemError(error, name_);
    }
    MoveTo(handle, position, name_);
}

// Windows writes back on its own; there is no call that only starts it.
void File::StartWriteBack() {}

void File::FlushData() {
    if (ActiveFileSeam != nullptr) [[unlikely]] {
        ActiveFileSeam->Record("flush");
        if (const int error = SeamFlushError(); error != 0) {
            RaiseInOutError(error, name_);
        }
    }
    if (!::FlushFileBuffers(Native(handle_))) {
        RaiseLastError(name_);
    }
}

// One after another: FlushFileBuffers waits for the file's data alone.
void File::FlushDataOfAll(const std::vector<File*>& files) {
    std::exception_ptr first;
    for (File* file : files) {
        try {
            file->FlushData();
        } catch (...) {
            if (first == nullptr) {
                first = std::current_exception();
            }
        }
    }
    if (first != nullptr) {
        std::rethrow_exception(first);
    }
}

// The handle is gone after CloseHandle whatever it reports, so it is closed either way.
void File::Close() {
    const HANDLE handle = Native(handle_);
    handle_ = nullptr;
    sharesOnlyReading_ = false;
    if (!::CloseHandle(handle)) {
        RaiseLastError(name_);
    }
}

void File::CloseAfterFailure() noexcept {
    if (handle_ != nullptr) {
        ::CloseHandle(Native(handle_));
        handle_ = nullptr;
        sharesOnlyReading_ = false;
    }
}

} // namespace sys
