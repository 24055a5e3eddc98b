#pragma once

#include <windows.h>

// What a screen reader finds at a picture button: a push button named by the control's
// accessible name, whose default action "Drücken" presses it. The answer to the button's
// WM_GETOBJECT for its client area; zero for any other object, which Windows then answers
// itself.
LRESULT AnswerAccessibleObject(HWND button, WPARAM wParam, LPARAM lParam);

// Posted to the button by the default action, so that the reader's call returns before the
// click's handler runs (it may open a modal dialog).
inline constexpr UINT AccessiblePressMessage = WM_APP + 0x57;
