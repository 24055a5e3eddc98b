/*
 * Keeps the program's large and small icon handles in file-level variables, both null until
 * SetProgramIcons stores them.
 */
#include "toolkit/win32/ProgramIcons.h"

namespace win32 {

namespace {

HICON LargeIcon = nullptr;
HICON SmallIcon = nullptr;

} // namespace

HICON ProgramIcon(bool small) {
    return small ? SmallIcon : LargeIcon;
}

void SetProgramIcons(HICON large, HICON small) {
    LargeIcon = large;
    SmallIcon = small;
}

} // namespace win32
