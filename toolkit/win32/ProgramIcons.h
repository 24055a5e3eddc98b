#pragma once

// The program's icons, which SetIcon loads and every form shows; for toolkit sources only.

#include <windows.h>

namespace win32 {

// The icons SetIcon loaded; nullptr when the program has none.
HICON ProgramIcon(bool small);
void SetProgramIcons(HICON large, HICON small);

} // namespace win32
