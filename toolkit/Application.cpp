// The parts of the application object that are the same on every platform: the forms, the
// error text and the running of event handlers.
#include "toolkit/Application.h"

#include <new>
#include <stdexcept>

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
