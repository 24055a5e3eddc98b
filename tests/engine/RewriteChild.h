#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/FileChecks.h"

#include <string>
#include <vector>

namespace testsupport {

// The environment of rewrite_child in a test: offscreen, with its settings, runtime files and
// journals in folder, plus the NAME=value pairs of extra.
inline std::vector<std::string> ProgramEnvironment(const TempFolder& folder,
                                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env{"XDG_STATE_HOME=" + folder / "state", "HOME=" + folder.Path(),
                                 "XDG_CONFIG_HOME=" + folder.Path(),
                                 "XDG_RUNTIME_DIR=" + folder.Path(), "QT_QPA_PLATFORM=offscreen"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Text of the given size with "alt" every stride bytes, from first on.
inline std::string TextWithFragments(std::size_t size, std::size_t stride, char filler,
                                     std::size_t first) {
    std::string text(size, filler);
    for (std::size_t at = first; at + 3 <= size; at += stride) {
        text.replace(at, 3, "alt");
    }
    return text;
}

// What the program makes of text when it replaces "alt" by replacement.
inline std::string Replaced(std::string text, const std::string& replacement) {
    for (std::size_t at = text.find("alt"); at != std::string::npos;
         at = text.find("alt", at + replacement.size())) {
        text.replace(at, 3, replacement);
    }
    return text;
}

} // namespace testsupport
