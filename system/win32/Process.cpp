/*
 * Returns the process's Windows id; naming a thread does nothing here.
 */
#include "system/Process.h"

#include <windows.h>

namespace sys {

unsigned long ProcessId() {
    return ::GetCurrentProcessId();
}

void NameThisThread(const char*) noexcept {}

} // namespace sys
