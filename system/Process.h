#pragma once

namespace sys {

// This process's number, as the system's process list shows it.
unsigned long ProcessId();

} // namespace sys
