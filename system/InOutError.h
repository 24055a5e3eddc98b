#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

// POSIX's "stale file handle", which reports a file another program changed meanwhile; not
// every C library has it (MinGW's lacks it), so it is given the number Linux gives it.
#ifndef ESTALE
#define ESTALE 116
#endif

namespace sys {

// The one failure of the program's file input/output: it carries the error number
// (2 file not found, 3 invalid file name, 4 too many open files, 5 access denied, any
// other errno as it is) and a German message that names the file.
class InOutError : public std::runtime_error {
public:
    InOutError(int code, const std::string& message);
    int Code() const { return code_; }

private:
    int code_;
};

// The error number the program reports for a system errno.
int InOutErrorCode(int errnoValue);

// Raises the error for a failed operation on the named file.
[[noreturn]] void RaiseInOutError(int errnoValue, const std::string& fileName);

} // namespace sys
