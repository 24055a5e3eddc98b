#pragma once

#include <string>

namespace sys {

// Raises the input/output error for a failed call on the named file, from the error number
// that GetLastError gave, which the error carries, tagged as a Windows error. A number with a C
// library counterpart (file not found, path not found, too many open files, access denied,
// file exists) takes that counterpart's kind and message, as on every platform; any other is
// shown as it is, with the system's own description.
[[noreturn]] void RaiseSystemError(unsigned long errorCode, const std::string& fileName);

} // namespace sys
