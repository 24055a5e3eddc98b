#include "toolkit/win32/WindowClasses.h"

#include <set>
#include <stdexcept>
#include <string>

namespace win32 {

HWND Made(HWND window) {
    if (window == nullptr) {
        throw std::runtime_error("Windows konnte ein Fenster des Programms nicht anlegen (Fehler " +
                                 std::to_string(::GetLastError()) + ")");
    }
    return window;
}

HWND CreateChild(const char* className, DWORD style, DWORD exStyle, TControl* parent) {
    return Made(::CreateWindowExA(exStyle, className, "",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                                  parent->Widget(), nullptr, ::GetModuleHandleA(nullptr), nullptr));
}

const char* RegisterWindowClass(const char* name, WNDPROC procedure, UINT style, int extraBytes) {
    static std::set<std::string> registered;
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
    RegisterWindowClass(className, procedure, 0, sizeof(LONG_PTR));
    return Made(::CreateWindowExA(0, className, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                  nullptr, ::GetModuleHandleA(nullptr), nullptr));
}

} // namespace win32
