#pragma once

#include "system/File.h"
#include "system/Text.h"

#include <string>
#include <vector>

namespace sys {

// A folder of the program's own state that nobody but the user running the program controls:
// a real folder (not a link), the user's own, and writable by nobody else. Anything another
// user could plant or swap there would otherwise be obeyed (a planted journal makes a start
// write its bytes into any file the user may write). The handle stays open, so the checked
// folder is the one listed, however its name is changed meanwhile.
//
// On Windows only links (reparse points) and entries that are no files are refused, and an
// entry is looked at before it is opened only: the folder lies in the user's profile, whose
// access list already keeps other users out.
class OwnFolder {
public:
    // Opens the folder at path, creating it and its missing parents first when create is set.
    // Raises InOutError when it is missing (file not found) or cannot be opened, and, with a
    // German message naming the folder, the refusal (access denied) when it is not the user's
    // own as above.
    OwnFolder(const std::string& path, bool create);
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    ~OwnFolder();

    const std::string& Path() const { return path_; }

    // The names in the folder, without "." and "..".
    std::vector<std::string> Entries() const;

    // Raises the refusal naming the folder and the entry unless the named entry is, without
    // following a link, a regular file of the user that nobody else may write; with opened,
    // also unless it is the very file that handle holds (its name was not swapped meanwhile).
    void CheckEntry(const std::string& name, File* opened = nullptr) const;

    // Whether the folder lies on a file system that forgets its content when the power goes
    // (tmpfs, ramfs; on Windows a RAM disk).
    bool Volatile() const;

private:
    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Whether the file system that holds path forgets its content when the power goes; false
// when that cannot be told.
bool OnVolatileFileSystem(const std::string& path);

// The refusal to use a state folder: access denied, with a German message that names the
// folder and says why (for instance "er gehört einem anderen Benutzer").
[[noreturn]] void RefuseStateFolder(const std::string& folder, const Message& why);

// The refusal to journal a file that lies on a disk in a folder that forgets its content when
// the power goes: the journal would protect nothing.
[[noreturn]] void RefuseVolatileStateFolder(const std::string& folder);

} // namespace sys
