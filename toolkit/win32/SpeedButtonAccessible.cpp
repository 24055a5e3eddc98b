/*
 * Answers accessibility questions about a picture button with a COM object. AnswerAccessibleObject
 * wraps the system's standard object for the window in a SpeedButtonAccessible and converts it
 * into the message result. The wrapper takes name, description and state from the window's two
 * state records, and passes questions about place, parent and navigation to the standard object.
 * It keeps the window handle, not the state, so it looks the state up at each question. A press
 * goes back to the window as a posted AccessiblePressMessage.
 */
#include "toolkit/win32/SpeedButtonAccessible.h"

#include "toolkit/win32/SpeedButtonWindow.h"
#include "toolkit/win32/WindowState.h"

// The other Windows headers need the types of windows.h.
// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <string>

namespace {

// IID_IAccessible. MinGW's import library for oleacc gives an import thunk under that name,
// not the GUID, so it is spelled out here.
constexpr GUID AccessibleInterface = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The button has no child elements, so a question about any id but CHILDID_SELF is refused with
// E_INVALIDARG by the methods that check it.
bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The text as a BSTR; the program's texts are bytes in the ANSI code page.
BSTR ToBstr(const std::string& text) {
    // The first call has no buffer and only measures. The size is passed explicitly, so the count
    // leaves out a terminator; SysAllocStringLen adds one itself.
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (result != nullptr) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result, length);
    }
    // Null when the allocation failed, which the callers report as E_OUTOFMEMORY. Otherwise the
    // receiver of the BSTR has to free it.
    return result;
}

// The button's own answers: role, name, state and default action. What every window's
// client area answers alike (its place, its parent, the neighbours) comes from the
// system's object for the window.
class SpeedButtonAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to standard without adding one; the destructor releases
    // it.
    SpeedButtonAccessible(HWND button, IAccessible* standard)
        : button_(button), standard_(standard) {}
    // A copy would release the same standard object a second time.
    SpeedButtonAccessible(const SpeedButtonAccessible&) = delete;
    SpeedButtonAccessible& operator=(const SpeedButtonAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three ids.
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) ||
            IsEqualIID(id, AccessibleInterface)) {
            *object = static_cast<IAccessible*>(this);
            // The pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local, because references_ is gone once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IDispatch: no type information; readers use the interface's methods.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible: a button without children.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return standard_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
        *child = nullptr;
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        *name = nullptr;
        if (!IsSelf(child)) {
            return E_INVALIDARG;
        }
        // FindState makes no entry for an unknown window, so a question that comes after
        // ForgetWindow does not bring the state back.
        const win32::WindowState* state = win32::FindState(button_);
        // No name is not an error: the reader gets S_FALSE and a null string.
        if (state == nullptr || state->accessibleName.empty()) {
            return S_FALSE;
        }
        *name = ToBstr(state->accessibleName);
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* value) override {
        *value = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        *description = nullptr;
        if (!IsSelf(child)) {
            return E_INVALIDARG;
        }
        const win32::WindowState* state = win32::FindState(button_);
        if (state == nullptr || state->accessibleDescription.empty()) {
            return S_FALSE;
        }
        *description = ToBstr(state->accessibleDescription);
        return *description != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        // Set to VT_EMPTY before the check, so the caller gets a defined value on the error path
        // too.
        VariantInit(role);
        if (!IsSelf(child)) {
            return E_INVALIDARG;
        }
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_PUSHBUTTON;
        return S_OK;
    }
    // The window's own state (invisible, unavailable), pressed while it looks pressed; it
    // takes no focus.
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        VariantInit(state);
        if (!IsSelf(child)) {
            return E_INVALIDARG;
        }
        // Conditions add up as separate bits: a visible, enabled button that is up reports 0, a
        // disabled one on a hidden form reports both invisible and unavailable.
        LONG flags = 0;
        // IsWindowVisible looks at the parents as well, so a button on a hidden form counts as
        // invisible.
        if (!IsWindowVisible(button_)) {
            flags |= STATE_SYSTEM_INVISIBLE;
        }
        if (!IsWindowEnabled(button_)) {
            flags |= STATE_SYSTEM_UNAVAILABLE;
        }
        // A reader may hold this object longer than the window lives. SpeedButtonStateOf
        // dereferences its result without a check, so IsWindow has to come first.
        if (IsWindow(button_) && LooksPressed(SpeedButtonStateOf(button_))) {
            flags |= STATE_SYSTEM_PRESSED;
        }
        state->vt = VT_I4;
        state->lVal = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
        *help = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
        *file = nullptr;
        *topic = 0;
        return S_FALSE;
    }
    // Only the mouse presses it.
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
        *shortcut = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        // VT_EMPTY says that nothing in here has the focus.
        VariantInit(focus);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        VariantInit(selection);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        *action = nullptr;
        if (!IsSelf(child)) {
            return E_INVALIDARG;
        }
        *action = SysAllocString(L"Dr\u00FCcken");
        return *action != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
        return standard_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
        return standard_->accHitTest(x, y, child);
    }
    // A hidden or disabled button cannot be pressed, as with the mouse.
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!IsSelf(child)) {
            return E_INVALIDARG;
        }
        if (!IsWindowVisible(button_) || !IsWindowEnabled(button_)) {
            return E_FAIL;
        }
        // S_OK means only that the message is queued. The window procedure tests visibility and
        // enabling again when it arrives, as both may have changed by then.
        return PostMessageA(button_, AccessiblePressMessage, 0, 0) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // Private, so that the object can only end through Release and cannot be put on the stack.
    ~SpeedButtonAccessible() { standard_->Release(); }

    HWND button_;
    IAccessible* standard_;
    // Starts at 1 for the creator, which AnswerAccessibleObject gives up after handing the object
    // over.
    LONG references_ = 1;
};

} // namespace

LRESULT AnswerAccessibleObject(HWND button, WPARAM wParam, LPARAM lParam) {
    // OBJID_CLIENT is a negative 32-bit number. Cutting both sides to LONG makes them compare
    // equal in a 64-bit program whether or not lParam was sign-extended.
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) {
        return 0;
    }
    IAccessible* standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(button, OBJID_CLIENT, AccessibleInterface,
                                         reinterpret_cast<void**>(&standard))) ||
        standard == nullptr) {
        // Zero lets the window procedure fall back to DefWindowProcA, so the reader still gets the
        // system's plain answer.
        return 0;
    }
    auto* accessible = new SpeedButtonAccessible(button, standard);
    const LRESULT result = LresultFromObject(AccessibleInterface, wParam, accessible);
    // LresultFromObject holds the object for the reader by itself. Without this release the
    // creator's reference would keep it, and the standard object with it, in memory for good.
    accessible->Release();
    return result;
}
