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

// The one failure of the program's file input/output: its kind, the system's own error number
// (errno, or GetLastError's on Windows) and a German message that names the file.
class InOutError : public std::runtime_error {
public:
    InOutError(InOutErrorKind kind, int number, const Message& message);
    // The same failure told with another message.
    InOutError(const InOutError& failure, const Message& message);

    InOutErrorKind Kind() const { return kind_; }
    int Number() const { return number_; }

private:
    InOutErrorKind kind_;
    int number_;
};

// The kind of failure an errno reports.
InOutErrorKind InOutErrorKindOf(int errnoValue);

// The German message for an errno raised on the named file.
Message InOutErrorMessage(int errnoValue, const std::string& fileName);

// Raises the error for a failed operation on the named file.
[[noreturn]] void RaiseInOutError(int errnoValue, const std::string& fileName);

} // namespace sys
