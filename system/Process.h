#pragma once

namespace sys {

// This process's number, as the system's process list shows it.
unsigned long ProcessId();

// Names the calling thread (at most 15 bytes), as the system's thread list shows it; where
// threads have no such name, nothing.
void NameThisThread(const char* name) noexcept;

} // namespace sys
