#pragma once

#include <string>

namespace sys {

// Raises the input/output error for a failed call on the named file, from the error number
// that GetLastError gave: 2, 3, 4 and 5 name their kind of failure as on every platform, any
// other number is shown as it is, with the system's own description.
[[noreturn]] void RaiseSystemError(unsigned long errorCode, const std::string& fileName);

} // namespace sys
