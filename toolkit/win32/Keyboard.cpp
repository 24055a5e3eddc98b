#include "toolkit/win32/Keyboard.h"

#include "toolkit/win32/WindowState.h"

#include <vector>

namespace win32 {

namespace {

bool CanTakeFocus(HWND window) {
    return ::IsWindowVisible(window) && ::IsWindowEnabled(window);
}

bool IsSingleLineField(HWND window) {
    char className[16] = {};
    ::GetClassNameA(window, className, sizeof className);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrA(window, GWL_STYLE));
    return ::lstrcmpiA(className, "Edit") == 0 && (style & ES_MULTILINE) == 0;
}

} // namespace

bool MoveFocusOn(HWND from, bool backwards) {
    HWND root = ::GetAncestor(from, GA_ROOT);
    WindowState* form = root != nullptr ? FindState(root) : nullptr;
    if (form == nullptr || form->tabChain.empty()) {
        return false;
    }
    const std::vector<HWND>& chain = form->tabChain;
    const int count = static_cast<int>(chain.size());
    int current = -1;
    for (int i = 0; i < count; ++i) {
        if (chain[static_cast<std::size_t>(i)] == from) {
            current = i;
        }
    }
    if (current < 0) {
        current = backwards ? 0 : count - 1;
    }
    for (int step = 1; step <= count; ++step) {
        const int index = ((current + (backwards ? -step : step)) % count + count) % count;
        HWND next = chain[static_cast<std::size_t>(index)];
        if (next == from || !CanTakeFocus(next)) {
            continue;
        }
        ::SetFocus(next);
        // A field reached with Tab is selected whole, as in a dialog.
        if (IsSingleLineField(next)) {
            ::SendMessageA(next, EM_SETSEL, 0, -1);
        }
        break;
    }
    return true;
}

bool HandleTabKey(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) {
        return false;
    }
    if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0 || (::GetKeyState(VK_MENU) & 0x8000) != 0) {
        return false;
    }
    HWND from = ::GetFocus() != nullptr ? ::GetFocus() : message.hwnd;
    return MoveFocusOn(from, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
}

bool HandleReturnKey(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) {
        return false;
    }
    for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT}) {
        if ((::GetKeyState(key) & 0x8000) != 0) {
            return false;
        }
    }
    HWND button = ::GetFocus();
    char className[16] = {};
    if (button == nullptr || ::GetClassNameA(button, className, sizeof className) == 0 ||
        ::lstrcmpiA(className, "Button") != 0) {
        return false;
    }
    const auto style = static_cast<DWORD>(::GetWindowLongPtrA(button, GWL_STYLE));
    if ((style & BS_TYPEMASK) != BS_PUSHBUTTON) {
        return false;
    }
    // Bit 30: the key was down before this message, so it repeats.
    const bool repeated = (message.lParam & (LPARAM{1} << 30)) != 0;
    if (!repeated && ::IsWindowEnabled(button) && ::IsWindowVisible(button)) {
        ::SendMessageA(::GetParent(button), WM_COMMAND,
                       MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
    }
    return true;
}

} // namespace win32
