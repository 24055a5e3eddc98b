#pragma once

#include "system/Text.h"

#include <cerrno>
#include <stdexcept>
#include <string>

// POSIX's "stale file handle", which reports a file another program changed meanwhile; not
// every C library has it (MinGW's lacks it), so it is given the number Linux gives it.
#ifndef ESTALE
#define ESTALE 116
#endif

namespace sys {

// What went wrong, as callers tell failures apart; the system's number says it exactly.
enum class InOutErrorKind {
    FileNotFound,
    InvalidName,
    TooManyOpenFiles,
    AccessDenied,
    AlreadyExists,
    Other,
};

// Which numbers a failure's number is one of. On Windows both meet: the C library's errnos,
// which the program raises itself, and the system's error codes from GetLastError, and the
// same value means different failures in each (5 is EIO and ERROR_ACCESS_DENIED).
enum class ErrorNumbering {
    Errno,
    WindowsError,
};

// The one failure of the program's file input/output: its kind, the system's own error number
// with the numbering it belongs to, and a German message that names the file.
class InOutError : public std::runtime_error {
public:
    // A failure told by an errno.
    InOutError(InOutErrorKind kind, int number, const Message& message);
    InOutError(InOutErrorKind kind, ErrorNumbering numbering, int number, const Message& message);
    // The same failure, number and numbering included, told with another message.
    InOutError(const InOutError& failure, const Message& message);

    InOutErrorKind Kind() const { return kind_; }
    int Number() const { return number_; }
    ErrorNumbering Numbering() const { return numbering_; }

private:
    InOutErrorKind kind_;
    ErrorNumbering numbering_;
    int number_;
};

// The kind of failure an errno reports.
InOutErrorKind InOutErrorKindOf(int errnoValue);

// The German message for an errno raised on the named file.
Message InOutErrorMessage(int errnoValue, const std::string& fileName);

// Raises the error for a failed operation on the named file.
[[noreturn]] void RaiseInOutError(int errnoValue, const std::string& fileName);

} // namespace sys
