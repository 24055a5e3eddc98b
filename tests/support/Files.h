#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        // Named as Windows names it, with backslashes; the tests join names with "/".
        std::string base = std::filesystem::temp_directory_path().string();
        if (!base.ends_with('\\') && !base.ends_with('/')) {
            base += '\\';
        }
        for (unsigned attempt = ::GetTickCount() ^ ::GetCurrentProcessId();; ++attempt) {
            path_ = base + "wandelwerk-" + std::to_string(attempt);
            if (::CreateDirectoryA(path_.c_str(), nullptr)) {
                break;
            }
            if (::GetLastError() != ERROR_ALREADY_EXISTS) {
                std::abort();
            }
        }
#else
        std::string pattern = std::filesystem::temp_directory_path() / "wandelwerk-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
#endif
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file in the folder and returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = *this / name;
    WriteBytes(path, bytes);
    return path;
}

#ifndef _WIN32
// Qt's file dialog writes its history into the user's configuration, and Qt keeps runtime
// files: a test keeps both in a folder of its own, removed when the test ends.
inline void UsePrivateSettingsFolder() {
    static const TempFolder folder;
    setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    setenv("HOME", folder.Path().c_str(), 1);
    setenv("XDG_STATE_HOME", (folder.Path() + "/state").c_str(), 1);
}

#endif

} // namespace testsupport
