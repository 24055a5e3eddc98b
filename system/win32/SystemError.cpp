/*
 * Turns a Windows error number into the InOutError that callers catch. RaiseSystemError first asks
 * CounterpartOf for an errno, whose kind and message it then uses. Without one, it builds a
 * message from the number and DescriptionOf's text.
 */
#include "system/win32/SystemError.h"

#include "system/InOutError.h"
#include "system/Text.h"

#include <cerrno>
#include <windows.h>

namespace sys {

namespace {

// The system's description, without the line end and full stop that FormatMessage adds.
Message DescriptionOf(unsigned long errorCode) {
    char text[512];
    // No arguments are passed for placeholders such as %1, so they must be left as they stand. A
    // failed call returns 0, which leads to the fallback text below.
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, errorCode, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    return length > 0 ? Bytes(std::string(text, length)) : Message("unbekannter Fehler");
}

// The C library's errno that stands for a Windows error, or 0 when none does.
int CounterpartOf(unsigned long errorCode) {
    switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
        return ENOENT;
    case ERROR_PATH_NOT_FOUND:
        return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return 0;
    }
}

} // namespace

void RaiseSystemError(unsigned long errorCode, const std::string& fileName) {
    const int number = static_cast<int>(errorCode);
    if (const int counterpart = CounterpartOf(errorCode); counterpart != 0) {
        // The error keeps the Windows number, not the errno: ERROR_ALREADY_EXISTS carries 183 with
        // the kind and message of EEXIST.
        throw InOutError(InOutErrorKindOf(counterpart), ErrorNumbering::WindowsError, number,
                         InOutErrorMessage(counterpart, fileName));
    }
    throw InOutError(InOutErrorKind::Other, ErrorNumbering::WindowsError, number,
                     "Ein-/Ausgabefehler " + Message::Number(errorCode) + " (" +
                         DescriptionOf(errorCode) + "): »" + Bytes(fileName) + "«");
}

} // namespace sys
