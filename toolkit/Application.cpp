// The parts of the application object that are the same on every platform: the forms, the
// error text and the running of event handlers.
#include "toolkit/Application.h"

#include <chrono>
#include <new>
#include <stdexcept>

namespace {

// A frame at 60 Hz: the least time between two runs of the event loop inside an operation.
constexpr std::int64_t FrameNanoseconds = 16'000'000;
// Pump calls further apart than this belong to different operations.
constexpr std::int64_t NewOperationNanoseconds = 100'000'000;

std::int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether an operation's pump is due to run the event loop now: once a frame, and the first
// time one frame after the operation began, since a run sooner has nothing to show that the
// operation's end would not show as well. Notes the run when it is due.
bool FrameDue(std::int64_t& lastRun, std::int64_t& lastCall) {
    const std::int64_t now = NowNanoseconds();
    if (now - lastCall > NewOperationNanoseconds) {
        lastRun = now;
    }
    lastCall = now;
    if (now - lastRun < FrameNanoseconds) {
        return false;
    }
    lastRun = now;
    return true;
}

} // namespace

void TApplication::PumpMessages() {
    if (FrameDue(lastPumpNanoseconds_, lastPumpCallNanoseconds_)) {
        ProcessMessages();
    }
}

void TApplication::PaintPending() {
    if (FrameDue(lastPaintNanoseconds_, lastPaintCallNanoseconds_)) {
        ProcessPaintMessages();
    }
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
    if (mainForm_ == nullptr) {
        mainForm_ = form.get();
    }
    forms_.push_back(std::move(form));
}

void TApplication::FinishForm(TForm& form, const TNotifyEvent& onCreate, bool visible) {
    if (onCreate) {
        Dispatch([&] { onCreate(&form); });
    }
    if (visible) {
        form.Show();
    }
}

std::string TApplication::ErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    ++handlerDepth_;
    std::string failure;
    bool failed = false;
    try {
        handler();
    } catch (const std::bad_alloc&) {
        failed = true;
        failure = "Nicht genug Arbeitsspeicher; der Befehl wurde abgebrochen";
    } catch (const std::exception& error) {
        failed = true;
        failure = error.what();
    } catch (...) {
        failed = true;
        failure = "Unbekannter Fehler";
    }
    --handlerDepth_;
    if (failed) {
        ShowException(std::runtime_error(failure));
        if (afterErrorShown_) {
            afterErrorShown_();
        }
    }
    if (handlerDepth_ == 0 && quitPending_) {
        quitPending_ = false;
        Quit();
    }
}

bool TApplication::MainFormCloseRequested() {
    if (InHandler()) {
        quitPending_ = true;
        return false;
    }
    Quit();
    return true;
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        forms_.pop_back();
    }
    mainForm_ = nullptr;
    quitPending_ = false;
    quitRequested_ = false;
    handlerDepth_ = 0;
}
