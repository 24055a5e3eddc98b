#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sys {

// A file handle bound to a name. Every operation checks its outcome at once and raises
// InOutError on failure. Only regular files are opened; a file whose permission bits
// grant write access to nobody counts as read-only and is refused with access denied,
// even for root.
class File {
public:
    static constexpr std::size_t MaxNameLength = 259;

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Keeps at most MaxNameLength bytes of the name.
    void Bind(const std::string& name);
    const std::string& Name() const { return name_; }
    bool IsOpen() const { return fd_ >= 0; }

    // Opens an existing file for reading and writing.
    void OpenExisting();
    // Opens for reading and writing, creating the file when it is missing; never truncates.
    void OpenOrCreate();

    std::uint64_t Size();
    // Returns the bytes delivered; 0 at the end of the file.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all count bytes; a short write is completed.
    void Write(const void* buffer, std::size_t count);
    // Reserves room for size bytes without changing the file's length, where the file
    // system supports it, so that running out of room fails before anything is written.
    void Reserve(std::uint64_t size);
    void Rewind();
    void Truncate(std::uint64_t size);
    void Close();
    // Closes the handle on the way out of a failed operation; what close reports is not
    // examined, so the first failure is the one that is raised.
    void CloseAfterFailure() noexcept;

private:
    void OpenWith(int extraFlags);

    std::string name_;
    int fd_ = -1;
};

} // namespace sys
