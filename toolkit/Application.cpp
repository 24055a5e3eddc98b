#include "toolkit/Application.h"

#include "toolkit/QtSupport.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <chrono>
#include <new>
#include <stdexcept>

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() {
    Shutdown();
}

void TApplication::Initialize(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr)
        ownedApplication_ = std::make_unique<QApplication>(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load("qtbase_de", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    const QStringList sansSerif{"Liberation Sans", "DejaVu Sans"};
    QFont::insertSubstitutions("MS Sans Serif", sansSerif);
    QFont::insertSubstitutions("Arial", sansSerif);
}

void TApplication::SetVersion(const std::string& version) {
    QCoreApplication::setApplicationVersion(FromUtf8(version));
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
    if (mainForm_ == nullptr)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::FinishForm(TForm& form, const TNotifyEvent& onCreate, bool visible) {
    if (onCreate)
        Dispatch([&] { onCreate(&form); });
    if (visible)
        form.Show();
}

void TApplication::SetIcon(const std::string& resourcePath) {
    QApplication::setWindowIcon(QIcon(FromUtf8(resourcePath)));
}

void TApplication::Run() {
    if (!quitRequested_ && mainForm_ != nullptr)
        QApplication::exec();
    Shutdown();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TApplication::PumpMessages() {
    constexpr std::int64_t PumpInterval = 1'000'000; // one millisecond
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now - lastPumpNanoseconds_ < PumpInterval)
        return;
    ProcessMessages();
    lastPumpNanoseconds_ = now;
}

void TApplication::PaintPending() {
    constexpr std::int64_t PaintInterval = 16'000'000; // 16 ms
    // Calls further apart than this belong to different operations.
    constexpr std::int64_t NewOperation = 100'000'000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // An operation's first frame is due one interval after it began: one over sooner has
    // nothing to show that its end would not show as well.
    if (now - lastPaintCallNanoseconds_ > NewOperation)
        lastPaintNanoseconds_ = now;
    lastPaintCallNanoseconds_ = now;
    if (now - lastPaintNanoseconds_ < PaintInterval)
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    lastPaintNanoseconds_ = now;
}

std::string TApplication::ErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void TApplication::ShowException(const std::exception& error) {
    QWidget* parent =
        mainForm_ != nullptr && mainForm_->Widget()->isVisible() ? mainForm_->Widget() : nullptr;
    QMessageBox box(QMessageBox::Critical, FromUtf8(title_), FromLocale(ErrorText(error.what())),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
    if (failed)
        ShowException(std::runtime_error(failure));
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

void TApplication::Quit() {
    quitRequested_ = true;
    QCoreApplication::exit(0);
}

void TApplication::DestroyForms() {
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
    quitPending_ = false;
    quitRequested_ = false;
    handlerDepth_ = 0;
}

void TApplication::Shutdown() {
    DestroyForms();
    ownedApplication_.reset();
}
