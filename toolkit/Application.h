#pragma once

#include "system/Text.h"
#include "toolkit/Form.h"
#include "toolkit/Layout.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The application object. The toolkit holds one from program start on (`Application`); a
// program does not create its own.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Before Initialize: one German line, in the program's encoding, that says what is
    // missing when neither DISPLAY nor WAYLAND_DISPLAY (nor WAYLAND_SOCKET) is set and the
    // user chose no platform (QT_QPA_PLATFORM); otherwise "". Whether a server answers, Qt's
    // own connection tells: Initialize ends the program with such a line, status 1, when
    // none does. Always "" on Windows.
    static std::string MissingGraphicalSession();

    // Creates the QApplication (or adopts one that exists), loads Qt's German translation and
    // sets up the fonts; on Windows it only readies the backend.
    void Initialize(int& argc, char** argv);

    // The caption of the error boxes.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    void SetVersion(const std::string& version);
    // The id docks and task bars match the windows with the desktop entry by (the entry's
    // name without ".desktop"). Before the first form is created.
    void SetApplicationId(const std::string& id);
    // The picture of the program's task-bar entry and windows, from embedded resources: one
    // picture for each size, so each place takes the size it shows.
    void SetIcon(const std::vector<std::string>& resourcePaths);

    // Allocates the form, sets reference at once, builds the window from layout, runs the
    // OnCreate handler (an error there is shown, start-up goes on) and shows the window when
    // the layout says visible. The first form created is the main form.
    template <class T>
    void CreateForm(T*& reference, const TFormDescription& layout, const TFormClass<T>& formClass) {
        T* form = new T();
        reference = form;
        AdoptForm(std::unique_ptr<TForm>(form));
        TNotifyEvent onCreate = BuildForm(*form, layout, BindFormClass(*form, formClass));
        FinishForm(*form, onCreate, layout.Visible);
    }
    TForm* MainForm() const { return mainForm_; }

    // The message loop, until the main form closes; then the forms are destroyed.
    void Run();
    // Handles every waiting event, user input included (painting, moving and raising the
    // window, keys typed into a field, clicks, a close request), then returns.
    void ProcessMessages();
    // The pump of a long operation that calls it very often (the writer, after every
    // chunk): handles every waiting event as ProcessMessages does, but no more than once a
    // frame (60 Hz) and not before the operation has run that long, so that the window
    // answers, repaints and takes typing within one frame of the screen while the operation
    // pays for the event loop only sixty times a second.
    void PumpMessages();
    // The pump of an operation that lets no user input through (the search pass, while it
    // reads): handles paint and expose events and what else is not user input, at most once
    // a frame (60 Hz) and not before the operation has run that long, and leaves key presses,
    // clicks and close requests waiting for the message loop.
    void PaintPending();
    // The default error display: a modal error box captioned with the title.
    void ShowException(const std::exception& error);
    // A modal box with the information icon and one OK button, captioned with the title.
    void ShowInformation(const sys::Message& text);

    // Calls onRequest on the window thread, from the event loop, whenever the handle becomes
    // readable (a request to end, noted by a signal handler). On Windows the handle is unused:
    // onRequest runs at the end of the session, which is noted as SIGTERM, and when it returns
    // (a rewrite is running) the abrupt-end handler runs and the program ends.
    void WatchEndRequests(int handle, std::function<void()> onRequest);
    // Called when the program is ended from inside the toolkit (the display connection lost),
    // before the process exits with the toolkit's status and without tearing down the windows,
    // which can no longer be torn down cleanly.
    void SetAbruptEndHandler(std::function<void()> handler);
    // Runs once the error of a handler has been shown to the user.
    void SetAfterErrorShown(std::function<void()> handler) {
        afterErrorShown_ = std::move(handler);
    }
    // The box text: the message, with "." appended when it is not empty and its last byte is
    // greater than '.'.
    static std::string ErrorText(const std::string& message);

    // Runs an event handler: every exception it lets out is shown with ShowException.
    void Dispatch(const std::function<void()>& handler);
    bool InHandler() const { return handlerDepth_ > 0; }

    // Destroys every form; the next form created becomes the main form.
    void DestroyForms();
    // Destroys the forms and the QApplication that Initialize made. The end of Run does this;
    // a test's main calls it before it returns.
    void Shutdown();

    // For the toolkit: the main form's close box. Returns whether the window may close now.
    bool MainFormCloseRequested();
    // For the toolkit: the display connection is lost. Runs the abrupt-end handler and exits
    // with status at once, without tearing down the windows or running static destructors.
    static void EndAbruptly(int status, void* = nullptr);

private:
    void AdoptForm(std::unique_ptr<TForm> form);
    void FinishForm(TForm& form, const TNotifyEvent& onCreate, bool visible);
    void Quit();
    // Handles every waiting event that is not user input, then returns.
    void ProcessPaintMessages();

    // What the platform's backend keeps for the application (Qt's application object).
    struct NativeState;
    std::unique_ptr<NativeState> native_;
    std::function<void()> abruptEndHandler_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::string title_;
    int handlerDepth_ = 0;
    std::function<void()> afterErrorShown_;
    std::int64_t lastPumpNanoseconds_ = 0;
    std::int64_t lastPumpCallNanoseconds_ = 0;
    std::int64_t lastPaintNanoseconds_ = 0;
    std::int64_t lastPaintCallNanoseconds_ = 0;
    bool quitPending_ = false;
    bool quitRequested_ = false;
};

extern TApplication* Application;
