#pragma once

#include <string>
#include <windows.h>

namespace win32 {

// The text for a message box over owner (nullptr: the primary monitor), so that the box shows
// it whole: the box wraps lines only between words and cuts a word wider than itself, so a
// word wider than a fifth of the screen's work area (a long path) is broken into lines of
// that width, after a backslash where one lies in the line. Characters stay whole in a
// double-byte code page.
std::string WithLongWordsBroken(const std::string& text, HWND owner);

} // namespace win32
