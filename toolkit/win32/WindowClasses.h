#pragma once

// Making the toolkit's windows: its own window classes, child windows of any class, and the
// windows that keep a state of their own in their class's extra bytes; for toolkit sources
// only.

#include "toolkit/Control.h"

#include <windows.h>

namespace win32 {

// The window, or, when Windows could not make it, an error that says so: a control without
// its window would fail at its first use.
HWND Made(HWND window);

// A child window of a system class ("EDIT", "BUTTON") or of the toolkit's own, shown,
// clipped by its siblings.
HWND CreateChild(const char* className, DWORD style, DWORD exStyle, TControl* parent);

// Registers one of the toolkit's own window classes once, with extraBytes of its own in each
// window; returns its name.
const char* RegisterWindowClass(const char* name, WNDPROC procedure, UINT style = 0,
                                int extraBytes = 0);

// A hidden child window of one of the toolkit's own classes whose windows each keep a State
// of their own in the class's extra bytes, which leaves a window's user data to whoever else
// keeps something there; its procedure starts with TrackOwnState.
HWND CreateOwnStateWindow(const char* className, WNDPROC procedure, HWND parent);

// The state of a window that CreateOwnStateWindow made; nullptr from WM_NCDESTROY on.
template <typename State> State* OwnStateOf(HWND window) {
    return reinterpret_cast<State*>(::GetWindowLongPtrA(window, 0));
}

// For the top of such a window's procedure: makes its state at WM_NCCREATE and deletes it at
// WM_NCDESTROY; returns the state, or nullptr where the window has none, whose messages go to
// DefWindowProcA.
template <typename State> State* TrackOwnState(HWND window, UINT message) {
    if (message == WM_NCCREATE) {
        ::SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(new State()));
    }
    State* state = OwnStateOf<State>(window);
    if (message == WM_NCDESTROY && state != nullptr) {
        ::SetWindowLongPtrA(window, 0, 0);
        delete state;
        return nullptr;
    }
    return state;
}

} // namespace win32
