/*
 * Wraps the system's single-line edit control: creation sets its background and colour handler,
 * and the text and font calls work on the window itself.
 */
#include "toolkit/Edit.h"

#include "toolkit/win32/Captions.h"
#include "toolkit/win32/Colors.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <windows.h>

namespace {

HWND CreateEditWindow(TControl* parent) {
    HWND window = win32::CreateChild("EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent);
    win32::SetBackground(window, clWindow);
    // Captures the window handle and not the TEdit, which is not yet constructed: CreateEditWindow
    // runs as an argument to its base class's constructor. FieldColors looks the colours up at
    // each message, so later changes show.
    win32::StateOf(window).reflected = [window](UINT message, WPARAM wParam, LPARAM,
                                                LRESULT& result) {
        return win32::FieldColors(window, message, wParam, result);
    };
    // No limit but the control's own.
    ::SendMessageA(window, EM_SETLIMITTEXT, 0, 0);
    return window;
}

} // namespace

TEdit::TEdit(TControl* parent) : TControl(CreateEditWindow(parent), parent) {}

std::string TEdit::Text() const {
    return win32::WindowText(Widget());
}

void TEdit::SetText(const std::string& text) {
    ::SetWindowTextA(Widget(), text.c_str());
}

void TEdit::SetFont(const TFont& font) {
    win32::ApplyFont(Widget(), font);
}
