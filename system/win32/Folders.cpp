/*
 * Works on folders and names through the ANSI Win32 calls: it picks the state folder's path,
 * builds and splits paths, and creates, lists, renames and removes entries. MakeFolders relies on
 * FirstFolderAt to step over the drive or share, then creates the rest from the top down. Failures
 * go to RaiseSystemError with the Windows error number, except those a caller can treat as an
 * ordinary outcome.
 */
#include "system/Folders.h"

#include "system/win32/SystemError.h"

#include <cstdlib>
#include <windows.h>

namespace sys {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the path's own folders begin: after "C:\" or after "\\server\share\".
std::size_t FirstFolderAt(const std::string& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t at = 2;
        // Passes over server and share, each with its separator. Without a separator after the
        // share, the result is one past the path's end, so MakeFolders' loop doesn't run.
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at])) {
                ++at;
            }
            ++at;
        }
        return at;
    }
    // "C:\a" gives 3; the drive-relative "C:a" gives 2.
    if (path.size() >= 2 && path[1] == ':') {
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    }
    return IsSeparator(path.front()) ? 1 : 0;
}

} // namespace

// An empty variable counts as unset; otherwise the result would start at the current drive's root.
std::string StateFolder() {
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && local[0] != '\0') {
        return std::string(local) + "\\Wandelwerk";
    }
    if (const char* profile = std::getenv("USERPROFILE");
        profile != nullptr && profile[0] != '\0') {
        return std::string(profile) + "\\AppData\\Local\\Wandelwerk";
    }
    return "C:\\Wandelwerk";
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

std::string LastPathPart(const std::string& path) {
    // The colon counts too, so "C:a.txt" gives "a.txt"; a path ending in a separator gives an
    // empty name.
    const std::size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The folders of the user's profile are the user's alone already; new ones inherit that.
void MakeFolders(const std::string& path) {
    if (path.empty()) {
        RaiseSystemError(ERROR_PATH_NOT_FOUND, path);
    }
    // Running up to and including path.size() covers the last folder, which has no separator after
    // it: "C:\a\b" creates "C:\a", then "C:\a\b".
    for (std::size_t at = FirstFolderAt(path); at <= path.size(); ++at) {
        if (at != path.size() && !IsSeparator(path[at])) {
            continue;
        }
        const std::string folder = path.substr(0, at);
        // A prefix ending in a separator comes from a doubled or trailing one, and its folder has
        // been dealt with already.
        if (!folder.empty() && !IsSeparator(folder.back()) &&
            !::CreateDirectoryA(folder.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            RaiseSystemError(::GetLastError(), folder);
        }
    }
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the final path must
    // still prove to be a folder.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        RaiseSystemError(::GetLastError(), path);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        RaiseSystemError(ERROR_PATH_NOT_FOUND, path);
    }
}

std::vector<std::string> FolderEntries(const std::string& path) {
    WIN32_FIND_DATAA entry;
    const HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        RaiseSystemError(::GetLastError(), path);
    }
    std::vector<std::string> names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (::FindNextFileA(search, &entry));
    // Read before FindClose, which may change it; a listing cut short by another error raises
    // instead of passing for complete.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        RaiseSystemError(error, path);
    }
    return names;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    // With no flags, an existing target makes the move fail, and so does a file's move to another
    // volume.
    if (::MoveFileExA(from.c_str(), to.c_str(), 0)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return false;
    }
    RaiseSystemError(error, to);
}

void RemoveFile(const std::string& path) {
    if (!::DeleteFileA(path.c_str())) {
        const DWORD error = ::GetLastError();
        // A file already gone counts as removed; a missing folder on the way still raises.
        if (error != ERROR_FILE_NOT_FOUND) {
            RaiseSystemError(error, path);
        }
    }
}

// RemoveDirectory refuses a folder that is not empty, so a file created in it meanwhile keeps it.
void RemoveFolderIfEmpty(const std::string& path) noexcept {
    (void)::RemoveDirectoryA(path.c_str());
}

// NTFS journals its names itself: a name created, renamed or removed is durable once the call
// returns.
void FlushFolder(const std::string&) {}

} // namespace sys
