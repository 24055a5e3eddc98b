#pragma once

// The keys the toolkit handles itself in the message loop and the pumps: Tab along the form's
// Tab chain, Return on a push button; for toolkit sources only.

#include <windows.h>

namespace win32 {

// Moves the focus from a control to the next one of its form's Tab chain that is shown and
// enabled; false when the form has no chain.
bool MoveFocusOn(HWND from, bool backwards);
// Moves the focus along the form's Tab chain for a Tab key press; false when the message is
// not one.
bool HandleTabKey(const MSG& message);
// Presses the focused push button for a Return key press, as the space bar does (once, not
// again while the key repeats); false when the message is not one.
bool HandleReturnKey(const MSG& message);

} // namespace win32
