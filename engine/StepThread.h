#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread that one step of a streamed rewrite starts and joins (engine/Rewrite.h, R7).

// Starts body on a thread named name; when the system has no thread to spare, returns one that
// is not joinable, and the caller does the work itself.
std::thread StartStepThread(const char* name, std::function<void()> body);

// Sets stop under mutex, wakes what waits on changed and joins the thread; nothing for one
// that never started.
void StopStepThread(std::thread& thread, std::mutex& mutex, std::condition_variable& changed,
                    bool& stop) noexcept;
