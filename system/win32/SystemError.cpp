#include "system/win32/SystemError.h"

#include "system/InOutError.h"
#include "system/Text.h"

#include <cerrno>
#include <windows.h>

namespace sys {

namespace {

// The system's description, without the line end and full stop that FormatMessage adds.
std::string DescriptionOf(unsigned long errorCode) {
    char text[512];
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, errorCode, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    return length > 0 ? std::string(text, length) : "unbekannter Fehler";
}

} // namespace

void RaiseSystemError(unsigned long errorCode, const std::string& fileName) {
    // The four kinds with a message of their own share the table of every platform.
    switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
        RaiseInOutError(ENOENT, fileName);
    case ERROR_PATH_NOT_FOUND:
        RaiseInOutError(ENOTDIR, fileName);
    case ERROR_TOO_MANY_OPEN_FILES:
        RaiseInOutError(EMFILE, fileName);
    case ERROR_ACCESS_DENIED:
        RaiseInOutError(EACCES, fileName);
    default:
        throw InOutError(static_cast<int>(errorCode),
                         "Ein-/Ausgabefehler " + std::to_string(errorCode) + " (" +
                             DescriptionOf(errorCode) + ToProgramEncoding("): »") + fileName +
                             ToProgramEncoding("«"));
    }
}

} // namespace sys
