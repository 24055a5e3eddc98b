/*
 * Gives the process number and names the calling thread.
 */
#include "system/Process.h"

#include <pthread.h>
#include <unistd.h>

namespace sys {

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

// Linux refuses names over 15 bytes; the thread then keeps its old one.
void NameThisThread(const char* name) noexcept {
    ::pthread_setname_np(::pthread_self(), name);
}

} // namespace sys
