#include "toolkit/Button.h"

#include "system/Text.h"
#include "toolkit/win32/Captions.h"
#include "toolkit/win32/EventHandlers.h"
#include "toolkit/win32/Fonts.h"
#include "toolkit/win32/WindowClasses.h"
#include "toolkit/win32/WindowState.h"

#include <windows.h>

namespace {

// A plain push button: never the default button of its window.
HWND CreateButtonWindow(TControl* parent) {
    return win32::CreateChild("BUTTON", BS_PUSHBUTTON, 0, parent);
}

} // namespace

TButton::TButton(TControl* parent) : TControl(CreateButtonWindow(parent), parent) {
    win32::StateOf(Widget()).reflected = [this](UINT message, WPARAM wParam, LPARAM,
                                                LRESULT& result) {
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
            return false;
        }
        win32::CallHandler(OnClick, this);
        result = 0;
        return true;
    };
}

std::string TButton::Caption() const {
    return win32::WindowText(Widget());
}

void TButton::SetCaption(const std::string& caption) {
    ::SetWindowTextA(Widget(), sys::ToProgramEncoding(caption).c_str());
}

// The system draws a push button's caption in the button-text colour; only the font is
// taken.
void TButton::SetFont(const TFont& font) {
    win32::ApplyFont(Widget(), font);
}
