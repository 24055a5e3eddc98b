// The Windows program as a screen reader finds it, from a process of its own as a reader
// is: START is a push button named "START" whose default action "Drücken" leads to the
// intro; once START is gone the action does nothing; the other controls keep their names.

// The other Windows headers need the types of windows.h.
// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <gtest/gtest.h>
#include <string>

namespace {

// IID_IAccessible; MinGW's import library only has an import thunk of that name.
constexpr GUID AccessibleInterface = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

constexpr char Caption[] =
    "\"Velmora\" -  Programm zum Ersetzen von Fragmenten in beliebigen Dateien.";

VARIANT Self() {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

std::wstring Take(BSTR text) {
    std::wstring taken = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return taken;
}

// Waits up to thirty seconds for a condition.
template <class Condition> bool WaitFor(Condition condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

// The window's child of a class with the given text (nullptr: any), searched through all
// levels.
HWND FindChild(HWND parent, const char* className, const char* text) {
    for (HWND child = FindWindowExA(parent, nullptr, nullptr, nullptr); child != nullptr;
         child = FindWindowExA(parent, child, nullptr, nullptr)) {
        char name[64] = {}, shown[256] = {};
        GetClassNameA(child, name, sizeof name);
        GetWindowTextA(child, shown, sizeof shown);
        if (lstrcmpiA(name, className) == 0 && (text == nullptr || std::string(shown) == text)) {
            return child;
        }
        if (HWND found = FindChild(child, className, text); found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

IAccessible* AccessibleOf(HWND window) {
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                          AccessibleInterface,
                                          reinterpret_cast<void**>(&accessible)))) {
        return nullptr;
    }
    return accessible;
}

// The program, started for the test and closed at its end.
class RunningProgram {
public:
    RunningProgram() {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" WANDELWERK_PROGRAM "\"";
        started_ = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != FALSE;
    }
    ~RunningProgram() {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
                TerminateProcess(process_.hProcess, 1);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return started_; }
    // The program's shown window of that caption; nullptr while it has none.
    HWND ShownWindow(const char* caption) const {
        struct Search {
            DWORD process;
            const char* caption;
            HWND found;
        } search{process_.dwProcessId, caption, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) {
                auto& search = *reinterpret_cast<Search*>(data);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                char text[256] = {};
                GetWindowTextA(window, text, sizeof text);
                if (process == search.process && IsWindowVisible(window) &&
                    std::string(text) == search.caption) {
                    search.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    // The exit code once the program has ended within ten seconds; STILL_ACTIVE otherwise.
    DWORD ExitCode() const {
        WaitForSingleObject(process_.hProcess, 10000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

} // namespace

TEST(WindowsScreenReaderTest, StartIsAPushButtonWhoseActionLeadsToTheIntro) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    RunningProgram program;
    ASSERT_TRUE(program.Started());
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = program.ShownWindow(Caption)) != nullptr; }))
        << "the window did not show";
    HWND start = FindChild(window, "WandelwerkSpeedButton", nullptr);
    HWND aha = FindChild(window, "Button", "aha !");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(aha, nullptr);

    IAccessible* button = AccessibleOf(start);
    ASSERT_NE(button, nullptr);
    VARIANT role;
    ASSERT_EQ(button->get_accRole(Self(), &role), S_OK);
    EXPECT_EQ(role.vt, VT_I4);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
    BSTR text = nullptr;
    EXPECT_EQ(button->get_accName(Self(), &text), S_OK);
    EXPECT_EQ(Take(text), L"START");
    EXPECT_EQ(button->get_accDefaultAction(Self(), &text), S_OK);
    EXPECT_EQ(Take(text), L"Dr\u00FCcken");
    VARIANT state;
    ASSERT_EQ(button->get_accState(Self(), &state), S_OK);
    EXPECT_EQ(state.lVal & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_UNAVAILABLE), 0);
    LONG left = 0, top = 0, width = 0, height = 0;
    EXPECT_EQ(button->accLocation(&left, &top, &width, &height, Self()), S_OK);
    RECT place{};
    GetWindowRect(start, &place);
    EXPECT_EQ(left, place.left);
    EXPECT_EQ(width, place.right - place.left);

    EXPECT_FALSE(IsWindowVisible(aha));
    EXPECT_EQ(button->accDoDefaultAction(Self()), S_OK);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(aha) && !IsWindowVisible(start); }))
        << "the default action did not lead to the intro";
    // START is gone for the rest of the run; pressing it again does nothing.
    EXPECT_EQ(button->accDoDefaultAction(Self()), E_FAIL);
    ASSERT_EQ(button->get_accState(Self(), &state), S_OK);
    EXPECT_NE(state.lVal & STATE_SYSTEM_INVISIBLE, 0);
    button->Release();

    // "aha !" keeps the name the system gives a button: its caption.
    IAccessible* intro = AccessibleOf(aha);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->get_accName(Self(), &text), S_OK);
    EXPECT_EQ(Take(text), L"aha !");
    intro->Release();

    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0u);
    CoUninitialize();
}
