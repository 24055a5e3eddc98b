#include "toolkit/win32/WindowState.h"

#include <memory>
#include <unordered_map>

namespace win32 {

namespace {

std::unordered_map<HWND, std::unique_ptr<WindowState>>& States() {
    static std::unordered_map<HWND, std::unique_ptr<WindowState>> states;
    return states;
}

} // namespace

WindowState& StateOf(HWND window) {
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
    WindowState* state = child != nullptr ? FindState(child) : nullptr;
    if (state == nullptr || !state->reflected) {
        return false;
    }
    return state->reflected(message, wParam, lParam, result);
}

} // namespace win32
