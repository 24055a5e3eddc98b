#pragma once

// Reading and driving real windows from the Windows toolkit tests.

#include "toolkit/Application.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

// Without a window manager, Wine waits two seconds for one whenever a managed window is
// hidden or destroyed; this program's windows are left unmanaged (read by Wine when the first
// window opens), so that each case takes milliseconds.
inline void LeaveWindowsUnmanaged() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string program = path;
    const std::string key = "Software\\Wine\\AppDefaults\\" +
                            program.substr(program.find_last_of("\\/") + 1) + "\\X11 Driver";
    HKEY opened = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                          &opened, nullptr) != ERROR_SUCCESS) {
        return;
    }
    ::RegSetValueExA(opened, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    ::RegCloseKey(opened);
}

inline std::string ClassOf(HWND window) {
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

inline std::string TextOf(HWND window) {
    char text[512] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

inline RECT PlaceInParent(HWND window) {
    RECT place{};
    ::GetWindowRect(window, &place);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Handles every waiting message, user input included, as the message loop does.
inline void HandleAllMessages() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

// Handles messages as they come, as the message loop does, until done() holds; false when it
// did not within 30 s, however loaded the machine.
inline bool HandleMessagesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        HandleAllMessages();
    }
    return true;
}

// A real left click, through the system's input queue, at the centre of the window.
inline void ClickInput(HWND window) {
    RECT place{};
    ::GetWindowRect(window, &place);
    ::SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

// Runs steps from the message loop itself, one on each tick of a timer, then closes the
// main form, which ends the loop.
inline std::vector<std::function<void()>> scriptSteps;
inline std::size_t nextStep = 0;

inline void CALLBACK ScriptTick(HWND, UINT, UINT_PTR timer, DWORD) {
    if (nextStep < scriptSteps.size()) {
        scriptSteps[nextStep++]();
        return;
    }
    ::KillTimer(nullptr, timer);
    Application->MainForm()->Close();
}

// A step that holds the script, tick after tick, until done() holds, for at most 30 s; the
// test then checks the state it waited for.
inline std::function<void()> WaitUntil(std::function<bool()> done) {
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [done = std::move(done), since] {
        const auto now = std::chrono::steady_clock::now();
        if (!*since) {
            *since = now;
        }
        if (!done() && now - **since < std::chrono::seconds(30)) {
            --nextStep;
        }
    };
}

inline void RunScript(std::vector<std::function<void()>> steps) {
    scriptSteps = std::move(steps);
    nextStep = 0;
    ::SetTimer(nullptr, 0, 30, &ScriptTick);
    Application->Run();
}
