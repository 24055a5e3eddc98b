/*
 * Turns a refused thread start into an empty std::thread, which the stopping side then skips.
 */
#include "engine/StepThread.h"

#include "system/Process.h"

#include <system_error>
#include <utility>

std::thread StartStepThread(const char* name, std::function<void()> body) {
    try {
        return std::thread([name, body = std::move(body)] {
            sys::NameThisThread(name);
            body();
        });
    } catch (const std::system_error&) {
        return {};
    }
}

void StopStepThread(std::thread& thread, std::mutex& mutex, std::condition_variable& changed,
                    bool& stop) noexcept {
    if (!thread.joinable()) {
        return;
    }
    {
        // Set without the mutex, stop could change between a waiter's test and its sleep, and join
        // would hang.
        const std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    thread.join();
}
