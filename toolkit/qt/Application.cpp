#include "toolkit/Application.h"

#include "system/Text.h"
#include "toolkit/qt/QtSupport.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

namespace {

// A main window destroyed from outside (xdotool windowclose, a task bar's kill entry) ends the
// program as its close box does; Qt would go on without the window.
class DestroyedMainWindowWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) {
            return false;
        }
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        const TForm* mainForm = Application->MainForm();
        if (mainForm != nullptr && mainForm->Widget()->internalWinId() == destroyed->window) {
            Application->MainFormCloseRequested();
        }
        return false;
    }
};

} // namespace

struct TApplication::NativeState {
    DestroyedMainWindowWatch destroyedMainWindowWatch;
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

// Where the X server that answered last was reached, for asking it again from a signal handler.
sockaddr_storage answeredAt{};
socklen_t answeredAtLength = 0;

bool XServerAnswersNow(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    if (answers) {
        socklen_t length = sizeof answeredAt;
        if (::getpeername(xcb_get_file_descriptor(connection),
                          reinterpret_cast<sockaddr*>(&answeredAt), &length) == 0) {
            answeredAtLength = length;
        }
    }
    xcb_disconnect(connection);
    return answers;
}

// Asked once for a display: every connection costs a whole set-up of the X server's, and the
// platform's own connection comes right after.
bool XServerAnswers(const char* display) {
    static std::string asked;
    static bool answers = false;
    if (asked.empty() || asked != display) {
        answers = XServerAnswersNow(display);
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

// TakenAsGone: the line for when the X server stops answering; Wayland is still asked.
enum class Asking { Remembered, Afresh, TakenAsGone };

// "" when a server answers, else the line that says which does not.
std::string NoServerAnswers(Asking asking) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const auto xAnswers = [&] {
        switch (asking) {
        case Asking::Remembered:
            return XServerAnswers(display);
        case Asking::Afresh:
            return XServerAnswersNow(display);
        case Asking::TakenAsGone:
            break;
        }
        return false;
    };
    if (IsSet(std::getenv("WAYLAND_SOCKET")) || (IsSet(display) && xAnswers()) ||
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

std::atomic<bool> constructingApplication{false};
QtMessageHandler qtsOwnHandler = nullptr;

// Qt's xcb plugin reads the screens' replies without looking whether they came: a server that
// goes while Qt connects makes it dereference a null reply (in QXcbScreen). While Qt connects,
// such a crash is taken for the missing session when the local X server no longer answers;
// the handler may only call what a signal handler may, so all it needs is made beforehand.
struct ConnectingGuard {
    sockaddr_storage server{};
    socklen_t serverLength = 0;
    std::string line;
    struct sigaction previous[2]{};
} connectingGuard;
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS};

// Sends the connection set-up an X server answers at once, even a refusal, and waits for its
// first byte: a socket that takes the connection and closes it has no server behind it.
bool AnswersSetUp(const sockaddr_storage& address, socklen_t length) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool answers = false;
    const unsigned char setUp[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::send(fd, setUp, sizeof setUp, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setUp)) {
        pollfd reply{fd, POLLIN, 0};
        unsigned char first = 0;
        answers = ::poll(&reply, 1, 5000) == 1 && ::read(fd, &first, 1) == 1;
    }
    ::close(fd);
    return answers;
}

extern "C" void CrashWhileConnecting(int signalNumber) {
    const ConnectingGuard& guard = connectingGuard;
    if (!AnswersSetUp(guard.server, guard.serverLength)) {
        [[maybe_unused]] const ssize_t ignored = ::write(2, guard.line.data(), guard.line.size());
        ::_exit(1);
    }
    // Not the lost server: returning repeats the fault, which now ends the program as a crash.
    struct sigaction crash {};
    crash.sa_handler = SIG_DFL;
    sigemptyset(&crash.sa_mask);
    ::sigaction(signalNumber, &crash, nullptr);
}

// Only for the X server that answered the check before start-up.
void GuardConnecting() {
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (answeredAtLength == 0 || !IsSet(display) || !IsSet(platform) ||
        std::strcmp(platform, "xcb") != 0) {
        return;
    }
    connectingGuard.line = NoServerAnswers(Asking::TakenAsGone);
    if (connectingGuard.line.empty()) {
        return;
    }
    connectingGuard.line += '\n';
    connectingGuard.server = answeredAt;
    connectingGuard.serverLength = answeredAtLength;
    struct sigaction action {};
    action.sa_handler = CrashWhileConnecting;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i) {
        ::sigaction(CrashSignals[i], &action, &connectingGuard.previous[i]);
    }
}

void EndConnectingGuard() {
    if (connectingGuard.line.empty()) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        ::sigaction(CrashSignals[i], &connectingGuard.previous[i], nullptr);
    }
}

// Qt's warnings while it starts (the display it could not reach, the plugin it could not load)
// wait here: when they end in the missing session's German line, they are dropped.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString message;
};
std::mutex heldMessagesMutex;
std::vector<HeldMessage> heldMessages;

void PassOnHeldMessages() {
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(heldMessagesMutex);
        held.swap(heldMessages);
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file, message.line, message.function,
                                         message.category);
        qtsOwnHandler(message.type, context, message.message);
    }
}

void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt warns at every start without XDG_RUNTIME_DIR (under su, in a plain root shell) and
    // then makes its own private folder: nothing the user has to know.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    // The server went away after it answered the check before start-up: Qt would abort. The
    // answer remembered from that check is the one that no longer holds.
    const bool connectionBroke = message.startsWith(QLatin1String("The X11 connection broke"));
    if (constructingApplication && !connectionBroke) {
        if (type != QtFatalMsg) {
            const std::lock_guard lock(heldMessagesMutex);
            heldMessages.push_back(
                {type, context.file, context.line, context.function, context.category, message});
            return;
        }
        if (const std::string missing = NoServerAnswers(Asking::Afresh); !missing.empty()) {
            std::fprintf(stderr, "%s\n", missing.c_str());
            std::_Exit(1);
        }
        PassOnHeldMessages();
    }
    qtsOwnHandler(type, context, message);
    // Qt calls exit() right after this message, whose static destructors would tear down what
    // the window thread and Qt's own threads still use.
    if (type != QtFatalMsg && connectionBroke && QCoreApplication::instance() != nullptr &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        TApplication::EndAbruptly(1);
    }
}

} // namespace

std::string TApplication::MissingGraphicalSession() {
    if (IsSet(std::getenv("QT_QPA_PLATFORM"))) {
        return "";
    }
    return NoServerAnswers(Asking::Remembered);
}

void TApplication::Initialize(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) {
        ChoosePlatform();
        if (qtsOwnHandler == nullptr) {
            qtsOwnHandler = qInstallMessageHandler(HandleQtMessage);
        }
        native_ = std::make_unique<NativeState>();
        // Also for a display lost while Qt starts, before the hook below is made.
        static const bool hookedWhileStarting = ::on_exit(EndAbruptly, nullptr) == 0;
        (void)hookedWhileStarting;
        constructingApplication = true;
        GuardConnecting();
        native_->ownedApplication = std::make_unique<QApplication>(argc, argv);
        EndConnectingGuard();
        constructingApplication = false;
        PassOnHeldMessages();
        QCoreApplication::instance()->installNativeEventFilter(&native_->destroyedMainWindowWatch);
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
// event loop; tearing the windows down after that crashes. Called at once by the message that
// comes first, and else at exit, before the destructors of static objects built before Qt.
void TApplication::EndAbruptly(int status, void*) {
    TApplication& self = *Application;
    if (self.native_ == nullptr) {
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
