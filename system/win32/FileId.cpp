#include "system/FileId.h"

#include "system/win32/SystemError.h"

#include <windows.h>

namespace sys {

// No access is asked for, so neither sharing nor locks of other openers stand in the way;
// backup semantics let a folder be opened too.
FileId IdentifyFile(const std::string& name) {
    const HANDLE handle =
        ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RaiseSystemError(::GetLastError(), name);
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(handle, &information);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!known) {
        RaiseSystemError(error, name);
    }
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

} // namespace sys
