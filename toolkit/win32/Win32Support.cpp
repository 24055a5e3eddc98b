/*
 * Holds what the toolkit's Windows controls share, built around a table from window handle to
 * WindowState. StateOf makes an entry at first use, FindState only looks, and ForgetWindow removes
 * the entry and its brush. Bounds and fonts are stored unscaled, so that RescaleWindow can work
 * out the device values again at another dpi. Other helpers create windows, hand a parent's
 * notifications back to the child concerned, and move the focus. The key handlers return true when
 * they have used the key up.
 */
#include "toolkit/win32/Win32Support.h"

#include "toolkit/Application.h"
#include "toolkit/win32/Dpi.h"

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

namespace win32 {

namespace {

std::unordered_map<HWND, std::unique_ptr<WindowState>>& States() {
    // Built at the first call, so the table is ready even when a window is made during static
    // initialisation.
    static std::unordered_map<HWND, std::unique_ptr<WindowState>> states;
    return states;
}

HICON LargeIcon = nullptr;
HICON SmallIcon = nullptr;

} // namespace

WindowState& StateOf(HWND window) {
    // An unknown window gets a null slot here, filled below. The unique_ptr keeps each WindowState
    // at its address when the table grows, so a returned reference holds until ForgetWindow.
    auto& slot = States()[window];
    if (slot == nullptr) {
        slot = std::make_unique<WindowState>();
    }
    return *slot;
}

WindowState* FindState(HWND window) {
    const auto found = States().find(window);
    return found == States().end() ? nullptr : found->second.get();
}

// Windows reuses handle values: an entry left behind would give a later window the old colours,
// font and bounds. A second call for the same window finds nothing and does no harm.
void ForgetWindow(HWND window) {
    const auto found = States().find(window);
    if (found == States().end()) {
        return;
    }
    if (found->second->brush != nullptr) {
        ::DeleteObject(found->second->brush);
    }
    States().erase(found);
}

HBRUSH BackgroundBrush(HWND window) {
    WindowState& state = StateOf(window);
    // Made at first need and then kept, since FieldColors hands it out at each repaint and Windows
    // does not delete a brush it gets that way.
    if (state.brush == nullptr) {
        state.brush = ::CreateSolidBrush(ToColorRef(state.background));
    }
    return state.brush;
}

void SetBackground(HWND window, TColor color) {
    WindowState& state = StateOf(window);
    state.background = color;
    if (state.brush != nullptr) {
        ::DeleteObject(state.brush);
        // Null makes BackgroundBrush create one in the new colour when it is next asked.
        state.brush = nullptr;
    }
    ::InvalidateRect(window, nullptr, TRUE);
}

COLORREF ToColorRef(TColor color) {
    const auto value = static_cast<std::uint32_t>(color);
    // TColor has red in the high byte, COLORREF in the low one: 0xFF8000 becomes RGB(255, 128, 0),
    // which is 0x000080FF.
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

bool FieldColors(HWND window, UINT message, WPARAM wParam, LRESULT& result) {
    // Read-only and disabled edit fields send WM_CTLCOLORSTATIC too. For other messages result
    // stays untouched.
    if (message != WM_CTLCOLOREDIT && message != WM_CTLCOLORSTATIC) {
        return false;
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    ::SetTextColor(dc, ToColorRef(StateOf(window).text));
    ::SetBkColor(dc, ToColorRef(StateOf(window).background));
    // SetBkColor colours only the ground behind the characters; the brush fills the rest of the
    // field, so both use the same colour.
    result = reinterpret_cast<LRESULT>(BackgroundBrush(window));
    return true;
}

void ApplyFont(HWND window, const TFont& font) {
    WindowState& state = StateOf(window);
    // The font is kept as requested, because RescaleWindow derives the size for a new dpi from it
    // rather than from the scaled one.
    state.logicalFont = font;
    state.font = FontFor(font, DpiOf(window));
    state.text = font.Color;
    ::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), TRUE);
    ::InvalidateRect(window, nullptr, TRUE);
}

namespace {

// Turns the stored logical bounds into device pixels and moves the window there, leaving stacking
// order and activation as they are.
void PlaceAtDpi(HWND window, const WindowState& state) {
    const RECT place = DeviceRect(state.left, state.top, state.width, state.height, DpiOf(window));
    ::SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void SetLogicalBounds(HWND window, int left, int top, int width, int height) {
    WindowState& state = StateOf(window);
    state.left = left;
    state.top = top;
    state.width = width;
    state.height = height;
    PlaceAtDpi(window, state);
}

void SetLogicalSize(HWND window, int width, int height) {
    // The position comes from the stored bounds, not from the window, so no rounding from device
    // pixels creeps in.
    const WindowState& state = StateOf(window);
    SetLogicalBounds(window, state.left, state.top, width, height);
}

void RescaleWindow(HWND window) {
    WindowState* state = FindState(window);
    // A window without an entry has no logical bounds to go by and stays as it is.
    if (state == nullptr) {
        return;
    }
    if (state->logicalFont) {
        // A copy, because ApplyFont assigns to state->logicalFont, the very object its parameter
        // would otherwise refer to.
        const TFont font = *state->logicalFont;
        ApplyFont(window, font);
    }
    // The control's own dpi-dependent part; a picture button loads its strip again here.
    if (state->rescale) {
        state->rescale();
    }
    PlaceAtDpi(window, *state);
    ::InvalidateRect(window, nullptr, TRUE);
}

// Returns the object selected before, which the caller has to select back when done, as
// DrawCaption does.
HGDIOBJ SelectWindowFont(HDC dc, HWND window) {
    const HFONT font = StateOf(window).font;
    return ::SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font)
                                              : ::GetStockObject(DEFAULT_GUI_FONT));
}

void DrawCaption(HDC dc, HWND window, RECT area, UINT format) {
    HGDIOBJ oldFont = SelectWindowFont(dc, window);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ToColorRef(StateOf(window).text));
    const std::string caption = WindowText(window);
    ::DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &area, format);
    ::SelectObject(dc, oldFont);
}

// The child is visible from the start but has no size until its bounds are set.
HWND CreateChild(const char* className, DWORD style, DWORD exStyle, TControl* parent) {
    return ::CreateWindowExA(exStyle, className, "",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                             parent->Widget(), nullptr, ::GetModuleHandleA(nullptr), nullptr);
}

const char* RegisterWindowClass(const char* name, WNDPROC procedure, UINT style, int extraBytes) {
    static std::set<std::string> registered;
    // insert reports true only for a new name, so a class is registered once; a later call with
    // the same name and other arguments changes nothing.
    if (registered.insert(name).second) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = style;
        windowClass.cbWndExtra = extraBytes;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        windowClass.lpszClassName = name;
        ::RegisterClassExA(&windowClass);
    }
    return name;
}

HWND CreateOwnStateWindow(const char* className, WNDPROC procedure, HWND parent) {
    // The extra bytes give each window room for one pointer-sized value. Unlike CreateChild, the
    // window below is created without WS_VISIBLE.
    RegisterWindowClass(className, procedure, 0, sizeof(LONG_PTR));
    return ::CreateWindowExA(0, className, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                             nullptr, ::GetModuleHandleA(nullptr), nullptr);
}

// Windows sends these messages to the parent, although the child knows how to answer them. The
// switch finds the child's handle, which each kind of message carries in its own place; true means
// the child has dealt with it.
bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND child = nullptr;
    switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        child = reinterpret_cast<HWND>(lParam);
        break;
    case WM_DRAWITEM:
        child = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_NOTIFY:
        child = reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
        break;
    default:
        return false;
    }
    // A command from a menu has no control handle in lParam, so child can be null. The false below
    // then leaves the message to the parent.
    WindowState* state = child != nullptr ? FindState(child) : nullptr;
    if (state == nullptr || !state->reflected) {
        return false;
    }
    return state->reflected(message, wParam, lParam, result);
}

HICON ProgramIcon(bool small) {
    return small ? SmallIcon : LargeIcon;
}

void SetProgramIcons(HICON large, HICON small) {
    LargeIcon = large;
    SmallIcon = small;
}

std::string WindowText(HWND window) {
    // The extra character is for the terminator. The reported length may exceed the real one, so
    // the text is cut to what was copied; a failure gives an empty string.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    const int length = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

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

// Goes round the tab chain of the form that holds from and focuses the next window that is visible
// and enabled. False means the form has no chain; true is returned even when no other window could
// take the focus.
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
        // A window outside the chain starts from an end, so that the first step wraps to the first
        // entry forwards or to the last one backwards.
        current = backwards ? 0 : count - 1;
    }
    // One full round at most, so the search ends even when nothing can take the focus.
    for (int step = 1; step <= count; ++step) {
        // % keeps the sign of a negative number, hence the added count: backwards from 0 in a
        // chain of 4, -1 % 4 is -1, plus 4 gives 3.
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
    // The high bit means the key is down. Tab with Ctrl or Alt is not a step through the fields
    // and is passed on.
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
    // Check boxes and radio buttons are of class Button too; the type bits let only plain push
    // buttons through.
    if ((style & BS_TYPEMASK) != BS_PUSHBUTTON) {
        return false;
    }
    // Bit 30: the key was down before this message, so it repeats.
    const bool repeated = (message.lParam & (LPARAM{1} << 30)) != 0;
    // Holding Return clicks once. Repeats, and Return on a disabled button, are still used up by
    // the true below.
    if (!repeated && ::IsWindowEnabled(button) && ::IsWindowVisible(button)) {
        ::SendMessageA(::GetParent(button), WM_COMMAND,
                       MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
    }
    return true;
}

void CallHandler(const TNotifyEvent& handler, TObject* sender) {
    if (handler) {
        Application->Dispatch([&] { handler(sender); });
    }
}

} // namespace win32
