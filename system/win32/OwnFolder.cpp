#include "system/OwnFolder.h"

#include "system/Folders.h"
#include "system/win32/SystemError.h"

#include <windows.h>

namespace sys {

namespace {

HANDLE Native(void* handle) {
    return static_cast<HANDLE>(handle);
}

// Opens the thing at path itself, a link (reparse point) as the link, only to look at it.
HANDLE OpenToLookAt(const std::string& path) {
    return ::CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A RAM disk forgets everything when the power goes.
bool OnRamDisk(const std::string& path) {
    char volume[MAX_PATH + 1];
    return ::GetVolumePathNameA(path.c_str(), volume, sizeof volume) &&
           ::GetDriveTypeA(volume) == DRIVE_RAMDISK;
}

} // namespace

OwnFolder::OwnFolder(const std::string& path, bool create) : path_(path) {
    if (create) {
        MakeFolders(path);
    }
    const HANDLE folder = OpenToLookAt(path);
    if (folder == INVALID_HANDLE_VALUE) {
        RaiseSystemError(::GetLastError(), path);
    }
    handle_ = folder;
    BY_HANDLE_FILE_INFORMATION information;
    std::string why;
    if (!::GetFileInformationByHandle(folder, &information)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(folder);
        handle_ = nullptr;
        RaiseSystemError(error, path);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "er ist eine Verknüpfung (Analysepunkt), kein echter Ordner";
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = "er ist kein Ordner";
    }
    if (!why.empty()) {
        ::CloseHandle(folder);
        handle_ = nullptr;
        RefuseStateFolder(path, Message::FromSource(why));
    }
}

OwnFolder::~OwnFolder() {
    if (handle_ != nullptr) {
        ::CloseHandle(Native(handle_));
    }
}

std::vector<std::string> OwnFolder::Entries() const {
    return FolderEntries(path_);
}

// The entry is looked at before it is opened only: under Wine, the identity of a file read
// through the program's handle did not match the one read through this look.
void OwnFolder::CheckEntry(const std::string& name, File*) const {
    const std::string path = path_ + "\\" + name;
    const HANDLE entry = OpenToLookAt(path);
    if (entry == INVALID_HANDLE_VALUE) {
        RaiseSystemError(::GetLastError(), path);
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(entry, &information);
    const DWORD error = ::GetLastError();
    ::CloseHandle(entry);
    if (!known) {
        RaiseSystemError(error, path);
    }
    const Message quoted = "»" + Bytes(name) + "« darin ";
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RefuseStateFolder(path_, quoted + "ist eine Verknüpfung (Analysepunkt)");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RefuseStateFolder(path_, quoted + "ist keine gewöhnliche Datei");
    }
}

bool OwnFolder::Volatile() const {
    return OnRamDisk(path_);
}

bool OnVolatileFileSystem(const std::string& path) {
    return OnRamDisk(path);
}

} // namespace sys
