#include "toolkit/Application.h"

#include "system/Text.h"
#include "toolkit/qt/QtSupport.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

struct TApplication::NativeState {
    std::unique_ptr<QApplication> ownedApplication;
};

TApplication::TApplication() = default;

TApplication::~TApplication() {
    Shutdown();
}

namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

// Asked once for a display: every connection costs a whole set-up of the X server's, and the
// platform's own connection comes right after.
bool XServerAnswers(const char* display) {
    static std::string asked;
    static bool answers = false;
    if (asked.empty() || asked != display) {
        xcb_connection_t* connection = xcb_connect(display, nullptr);
        answers = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        asked = display;
    }
    return answers;
}

// The compositor's socket: the name itself when it is a path, else in XDG_RUNTIME_DIR.
bool WaylandServerAnswers(const char* name) {
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!IsSet(runtime)) {
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return answers;
}

// A Wayland client cannot place its own window, so where the user has chosen no platform and
// an X server answers (XWayland in a Wayland session), the window opens through X11; with only
// a Wayland server, through Wayland.
void ChoosePlatform() {
    if (IsSet(std::getenv("QT_QPA_PLATFORM"))) {
        return;
    }
    const char* display = std::getenv("DISPLAY");
    if (IsSet(display) && XServerAnswers(display)) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (IsSet(std::getenv("WAYLAND_SOCKET")) || (IsSet(wayland) && WaylandServerAnswers(wayland))) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    }
}

} // namespace

std::string TApplication::MissingGraphicalSession() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (IsSet(std::getenv("QT_QPA_PLATFORM")) || IsSet(std::getenv("WAYLAND_SOCKET")) ||
        (IsSet(display) && XServerAnswers(display)) ||
        (IsSet(wayland) && WaylandServerAnswers(wayland))) {
        return "";
    }
    const auto say = [](const char* text) { return sys::ToProgramEncoding(text); };
    std::string line = "Wandelwerk braucht eine grafische Sitzung (X11 oder Wayland), aber ";
    if (!IsSet(display) && !IsSet(wayland)) {
        return line + "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.";
    }
    if (IsSet(display) && IsSet(wayland)) {
        return line + say("weder der X-Server »") + display + say("« (DISPLAY) noch der ") +
               say("Wayland-Server »") + wayland + say("« (WAYLAND_DISPLAY) antwortet.");
    }
    if (IsSet(display)) {
        return line + say("der X-Server »") + display + say("« (DISPLAY) antwortet nicht.");
    }
    return line + say("der Wayland-Server »") + wayland +
           say("« (WAYLAND_DISPLAY) antwortet nicht.");
}

void TApplication::Initialize(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) {
        ChoosePlatform();
        native_ = std::make_unique<NativeState>();
        native_->ownedApplication = std::make_unique<QApplication>(argc, argv);
    }
    static const bool hooked = ::on_exit(EndAbruptly, nullptr) == 0;
    (void)hooked;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load("qtbase_de", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    }
    const QStringList sansSerif{"Liberation Sans", "DejaVu Sans"};
    QFont::insertSubstitutions("MS Sans Serif", sansSerif);
    QFont::insertSubstitutions("Arial", sansSerif);
}

void TApplication::SetVersion(const std::string& version) {
    QCoreApplication::setApplicationVersion(FromUtf8(version));
}

void TApplication::SetApplicationId(const std::string& id) {
    // On X11 the name is the class of every window (WM_CLASS); on Wayland the desktop file
    // name is the application id.
    QCoreApplication::setApplicationName(FromUtf8(id));
    QGuiApplication::setDesktopFileName(FromUtf8(id));
}

void TApplication::SetIcon(const std::vector<std::string>& resourcePaths) {
    QIcon icon;
    for (const std::string& path : resourcePaths) {
        icon.addFile(FromUtf8(path));
    }
    QApplication::setWindowIcon(icon);
}

void TApplication::Run() {
    if (!quitRequested_ && mainForm_ != nullptr) {
        QApplication::exec();
    }
    Shutdown();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ProcessPaintMessages() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TApplication::ShowException(const std::exception& error) {
    QWidget* parent =
        mainForm_ != nullptr && mainForm_->Widget()->isVisible() ? mainForm_->Widget() : nullptr;
    QMessageBox box(QMessageBox::Critical, FromUtf8(title_),
                    WithBreaksInLongNames(FromLocale(ErrorText(error.what()))), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TApplication::ShowInformation(const sys::Message& text) {
    QWidget* parent =
        mainForm_ != nullptr && mainForm_->Widget()->isVisible() ? mainForm_->Widget() : nullptr;
    QMessageBox box(QMessageBox::Information, FromUtf8(title_),
                    WithBreaksInLongNames(FromLocale(text.Text())), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TApplication::WatchEndRequests(int handle, std::function<void()> onRequest) {
    if (handle < 0 || QCoreApplication::instance() == nullptr) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(handle, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onRequest = std::move(onRequest)] { onRequest(); });
}

void TApplication::SetAbruptEndHandler(std::function<void()> handler) {
    abruptEndHandler_ = std::move(handler);
}

// Qt's platform plugin calls exit() when the display connection breaks, from inside the
// event loop; tearing the windows down after that crashes. Runs before the destructors of
// static objects, since it is registered after them.
void TApplication::EndAbruptly(int status, void*) {
    TApplication& self = *Application;
    if (self.native_ == nullptr || self.native_->ownedApplication == nullptr) {
        return;
    }
    if (self.abruptEndHandler_) {
        self.abruptEndHandler_();
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

void TApplication::Quit() {
    quitRequested_ = true;
    QCoreApplication::exit(0);
}

void TApplication::Shutdown() {
    DestroyForms();
    native_.reset();
}
