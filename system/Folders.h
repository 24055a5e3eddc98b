#pragma once

#include <string>
#include <vector>

namespace sys {

// The folder where the program keeps its own state: $XDG_STATE_HOME/wandelwerk when that is an
// absolute path, otherwise ~/.local/state/wandelwerk.
std::string StateFolder();

// The path of name in folder, joined with the system's own folder separator, as a user of the
// system writes it.
std::string InFolder(const std::string& folder, const std::string& name);

// The last part of a path: what follows its last folder separator ("/"; on Windows also "\\"
// and a drive's ":"), or the whole path when it has none.
std::string LastPathPart(const std::string& path);

// Creates the folder and any missing parents, readable only by their owner; an existing
// folder is fine. Raises InOutError naming the folder.
void MakeFolders(const std::string& path);

// The names in a folder, without "." and "..". Raises InOutError naming the folder.
std::vector<std::string> FolderEntries(const std::string& path);

// Gives the file at from the name to, unless to exists: then returns false and changes nothing.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// Removes a file's name; a name that is already gone is fine.
void RemoveFile(const std::string& path);

// Removes the folder if it is empty. A folder that holds anything (another program may just
// have put its file there), or that is gone or cannot be removed, stays as it is.
void RemoveFolderIfEmpty(const std::string& path) noexcept;

// Makes the folder's entries (names created, renamed or removed in it) durable on the disk.
void FlushFolder(const std::string& path);

} // namespace sys
