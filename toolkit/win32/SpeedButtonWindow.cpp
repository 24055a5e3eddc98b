/*
 * Runs the picture button's window: its procedure changes the SpeedButtonState kept for the window
 * as messages arrive and paints from it. A press captures the mouse, moves switch the look at the
 * button's edge, and a release over the button sets the group and raises the click. Losing the
 * capture in between ends the press without a click. State changes only invalidate the window, and
 * the drawing follows with WM_PAINT. A screen reader's press joins at the last step, without
 * passing through the pressed look.
 */
#include "toolkit/win32/SpeedButtonWindow.h"

#include "toolkit/win32/Dpi.h"
#include "toolkit/win32/SpeedButtonAccessible.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <cstring>
#include <windows.h>

namespace {

constexpr char ClassName[] = "WandelwerkSpeedButton";

SpeedButtonState* StateOf(HWND window) {
    return win32::OwnStateOf<SpeedButtonState>(window);
}

bool Inside(HWND window, LPARAM position) {
    RECT client;
    GetClientRect(window, &client);
    // With the mouse captured, the pointer may be left of or above the window. The cast to short
    // keeps the sign: 0xFFFB becomes -5, not 65531.
    const POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    return PtInRect(&client, point) != FALSE;
}

void Paint(HWND window, HDC dc, const SpeedButtonState& state) {
    RECT client;
    GetClientRect(window, &client);
    const int dpi = win32::DpiOf(window);
    // RenderSpeedButton takes the size in 96-dpi pixels and scales it itself, so the client size
    // in device pixels is converted back first.
    PaintPicture(dc, 0, 0,
                 RenderSpeedButton(state, IsWindowEnabled(window) != FALSE,
                                   win32::ToLogical(client.right, dpi),
                                   win32::ToLogical(client.bottom, dpi), dpi));
}

// The others of the group let go of their held-down look when this one takes it.
void SetGroupDown(HWND window, SpeedButtonState& state) {
    HWND parent = GetParent(window);
    for (HWND sibling = GetWindow(parent, GW_CHILD); sibling != nullptr;
         sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        // By class name: a sibling may have been subclassed.
        char className[sizeof ClassName + 1] = {};
        // The buffer has room for one character more than the name and its terminator. A longer
        // class name that merely starts the same is therefore not cut down to a match.
        GetClassNameA(sibling, className, sizeof className);
        if (sibling == window || std::strcmp(className, ClassName) != 0) {
            continue;
        }
        SpeedButtonState* other = StateOf(sibling);
        if (other != nullptr && other->groupIndex == state.groupIndex && other->down) {
            other->down = false;
            InvalidateRect(sibling, nullptr, FALSE);
        }
    }
    // Repainting this window is left to the caller; only the siblings are invalidated here.
    state.down = true;
}

// The handler may destroy the window: nothing of it is touched afterwards.
void RaiseClick(const SpeedButtonState& state) {
    if (state.onClick) {
        // The call runs on a copy, since the original goes away with the state if the handler
        // destroys the window.
        const std::function<void()> onClick = state.onClick;
        onClick();
    }
}

LRESULT CALLBACK SpeedButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SpeedButtonState* state = win32::TrackOwnState<SpeedButtonState>(window, message);
    if (state == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the background is erased, so that it does not flicker through before the face is
        // drawn.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        Paint(window, dc, *state);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        // The sender supplies the device context here, so BeginPaint and EndPaint have no place.
        Paint(window, reinterpret_cast<HDC>(wParam), *state);
        return 0;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_MOUSEACTIVATE:
        // The click still arrives, but does not activate the window.
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        state->pressed = true;
        state->over = true;
        // Capture brings moves and the release here even when the pointer has left the button;
        // without it a release outside would leave pressed set.
        SetCapture(window);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        // Repaints only when the pointer crosses the edge, not at each move.
        if (state->pressed && Inside(window, lParam) != state->over) {
            state->over = !state->over;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!state->pressed) {
            return 0;
        }
        const bool click = Inside(window, lParam);
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case then
        // finds no press to end.
        state->pressed = false;
        state->over = false;
        ReleaseCapture();
        if (click && state->groupIndex != 0) {
            SetGroupDown(window, *state);
        }
        InvalidateRect(window, nullptr, FALSE);
        if (click) {
            // Comes last, after the repaint is requested, because window and state may no longer
            // exist when it returns.
            RaiseClick(*state);
        }
        return 0;
    }
    case WM_GETOBJECT:
        if (const LRESULT answer = AnswerAccessibleObject(window, wParam, lParam); answer != 0) {
            return answer;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case AccessiblePressMessage:
        // A screen reader pressed it: a click, as long as it can still be clicked.
        if (IsWindowVisible(window) && IsWindowEnabled(window)) {
            if (state->groupIndex != 0) {
                SetGroupDown(window, *state);
                InvalidateRect(window, nullptr, FALSE);
            }
            RaiseClick(*state);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse (a dialog, a menu): the press is over, no click.
        if (state->pressed && reinterpret_cast<HWND>(lParam) != window) {
            state->pressed = false;
            state->over = false;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

HWND CreateSpeedButtonWindow(HWND parent) {
    return win32::CreateOwnStateWindow(ClassName, &SpeedButtonProc, parent);
}

SpeedButtonState& SpeedButtonStateOf(HWND window) {
    // There is no null check: window must come from CreateSpeedButtonWindow and still exist.
    return *StateOf(window);
}

void RefreshSpeedButton(HWND window) {
    // Painting happens later, so several setters called in a row usually end in one repaint.
    InvalidateRect(window, nullptr, FALSE);
}
