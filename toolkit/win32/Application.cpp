#include "toolkit/Application.h"

#include "system/Termination.h"
#include "toolkit/win32/BoxText.h"
#include "toolkit/win32/EventHandlers.h"
#include "toolkit/win32/Keyboard.h"
#include "toolkit/win32/ProgramIcons.h"

#include <csignal>
#include <cstdio>
#include <windows.h>

namespace {
TApplication theApplication;

// What WatchEndRequests and SetAbruptEndHandler were given, for the end of the session,
// which reaches the program as a message to its windows.
std::function<void()> EndRequestHandler;
std::function<void()> AbruptEndHandler;

// Delivers one message as the message loop does: the Tab and Return keys go to the form's
// own handling, everything else to its window.
void Deliver(const MSG& message) {
    if (win32::HandleTabKey(message) || win32::HandleReturnKey(message)) {
        return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
}

// Handles every waiting message, or with userInput false only those that are not user input
// (paint, posted and sent messages, timers), which leaves key presses and clicks queued for
// the message loop. A quit message is put back for the loop that waits for it.
void HandleWaitingMessages(bool userInput) {
    const UINT kinds = userInput ? 0 : PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | kinds)) {
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Deliver(message);
    }
}

HWND BoxOwner(TForm* mainForm) {
    return mainForm != nullptr && ::IsWindowVisible(mainForm->Widget()) ? mainForm->Widget()
                                                                        : nullptr;
}

} // namespace

TApplication* Application = &theApplication;

struct TApplication::NativeState {};

TApplication::TApplication() = default;

TApplication::~TApplication() {
    Shutdown();
}

// A Windows program always has its desktop.
std::string TApplication::MissingGraphicalSession() {
    return "";
}

void TApplication::Initialize(int&, char**) {
    native_ = std::make_unique<NativeState>();
}

// Windows keeps the version in the program file's version record.
void TApplication::SetVersion(const std::string&) {}

// Windows groups a program's windows in the task bar by the program file.
void TApplication::SetApplicationId(const std::string&) {}

// The icon is the program's resource "WANDELWERK", in each size from the one icon; the
// resource paths name the Linux pictures. Without that resource the windows have none.
void TApplication::SetIcon(const std::vector<std::string>&) {
    HINSTANCE module = ::GetModuleHandleA(nullptr);
    auto load = [module](int metricX, int metricY) {
        return static_cast<HICON>(::LoadImageA(module, "WANDELWERK", IMAGE_ICON,
                                               ::GetSystemMetrics(metricX),
                                               ::GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
    };
    win32::SetProgramIcons(load(SM_CXICON, SM_CYICON), load(SM_CXSMICON, SM_CYSMICON));
    for (const auto& form : forms_) {
        ::SendMessageA(form->Widget(), WM_SETICON, ICON_BIG,
                       reinterpret_cast<LPARAM>(win32::ProgramIcon(false)));
        ::SendMessageA(form->Widget(), WM_SETICON, ICON_SMALL,
                       reinterpret_cast<LPARAM>(win32::ProgramIcon(true)));
    }
}

void TApplication::Run() {
    if (!quitRequested_ && mainForm_ != nullptr) {
        MSG message;
        while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
            Deliver(message);
        }
    }
    Shutdown();
}

void TApplication::ProcessMessages() {
    HandleWaitingMessages(true);
}

void TApplication::ProcessPaintMessages() {
    HandleWaitingMessages(false);
}

void TApplication::ShowException(const std::exception& error) {
    HWND owner = BoxOwner(mainForm_);
    ::MessageBoxA(owner, win32::WithLongWordsBroken(ErrorText(error.what()), owner).c_str(),
                  title_.c_str(), MB_ICONERROR | MB_OK);
}

void TApplication::ShowInformation(const sys::Message& text) {
    HWND owner = BoxOwner(mainForm_);
    ::MessageBoxA(owner, win32::WithLongWordsBroken(text.Text(), owner).c_str(), title_.c_str(),
                  MB_ICONINFORMATION | MB_OK);
}

// Windows has no handle to watch: the request to end is the end of the session, which the
// forms' windows are told of.
void TApplication::WatchEndRequests(int, std::function<void()> onRequest) {
    EndRequestHandler = std::move(onRequest);
}

void TApplication::SetAbruptEndHandler(std::function<void()> handler) {
    abruptEndHandler_ = handler;
    AbruptEndHandler = std::move(handler);
}

// Nothing in the Windows backend ends the process from inside the toolkit but the end of the
// session, which win32::EndSessionRequested handles.
void TApplication::EndAbruptly(int, void*) {}

void TApplication::Quit() {
    quitRequested_ = true;
    ::PostQuitMessage(0);
}

void TApplication::Shutdown() {
    DestroyForms();
    native_.reset();
}

namespace win32 {

void CallHandler(const TNotifyEvent& handler, TObject* sender) {
    if (handler) {
        Application->Dispatch([&] { handler(sender); });
    }
}

// Windows ends the process soon after the windows return from WM_ENDSESSION. With no
// rewrite running, the handler of the request ends the program at once; otherwise the
// rewrite is somewhere below in the writer's pump and cannot get back to its next file in
// time, so the file being written is finished here and the program ends.
void EndSessionRequested() {
    if (!EndRequestHandler) {
        return;
    }
    sys::RequestTermination(SIGTERM);
    // Nothing may leave the window procedure, and there is nobody left to tell.
    try {
        EndRequestHandler();
        if (AbruptEndHandler) {
            AbruptEndHandler();
        }
    } catch (...) {
    }
    std::fflush(nullptr);
    sys::EndWithSignal(SIGTERM);
}

} // namespace win32
