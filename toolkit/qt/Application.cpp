#include "toolkit/Application.h"

#include "system/Text.h"
#include "toolkit/qt/QtSupport.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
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

// A variable that is set but empty counts as not set.
bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

bool XServerAnswersNow(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// The compositor's socket: the name itself when it is a path, else in XDG_RUNTIME_DIR.
bool WaylandAddress(const char* name, sockaddr_un& address) {
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!IsSet(runtime)) {
            return false;
        }
        path = std::string(runtime) + "/" + path;
    }
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Only what a signal handler may call.
bool ConnectsTo(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool answers =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return answers;
}

bool WaylandServerAnswers(const char* name) {
    sockaddr_un address{};
    return WaylandAddress(name, address) && ConnectsTo(address);
}

bool WaylandIsSet() {
    return IsSet(std::getenv("WAYLAND_SOCKET")) || IsSet(std::getenv("WAYLAND_DISPLAY"));
}

// Whether Qt was given more than one platform to try, of which it takes the first that
// connects: then the warnings of those it could not connect to are nothing to show.
bool platformsTriedInTurn = false;

// Every connection to a display costs a whole set-up of the server's, so nothing asks before
// Qt does: Qt's own connection is the check, and a display it cannot reach ends the start with
// the missing session's line (HandleQtMessage). A Wayland client cannot place its own window,
// so where the user has chosen no platform and DISPLAY is set (XWayland in a Wayland session),
// X11 comes first and Wayland only when no X server answers.
void ChoosePlatform() {
    if (IsSet(std::getenv("QT_QPA_PLATFORM"))) {
        return;
    }
    const bool x = IsSet(std::getenv("DISPLAY"));
    const bool wayland = WaylandIsSet();
    platformsTriedInTurn = x && wayland;
    if (x || wayland) {
        setenv("QT_QPA_PLATFORM", x && wayland ? "xcb;wayland" : x ? "xcb" : "wayland", 1);
    }
}

// TakenAsGone: the line for when neither server answers any more, without asking them.
enum class Asking { Afresh, TakenAsGone };

// "" when a server answers, else the line that says which does not.
std::string NoServerAnswers(Asking asking) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const auto xAnswers = [&] {
        switch (asking) {
        case Asking::Afresh:
            return XServerAnswersNow(display);
        case Asking::TakenAsGone:
            break;
        }
        return false;
    };
    if (IsSet(std::getenv("WAYLAND_SOCKET")) || (IsSet(display) && xAnswers()) ||
        (IsSet(wayland) && asking == Asking::Afresh && WaylandServerAnswers(wayland))) {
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
// such a crash is taken for the missing session when the X server no longer answers, nor the
// Wayland server when there is one; the handler may only call what a signal handler may, so
// all it needs is made beforehand.
struct ConnectingGuard {
    // Where the X server listens: a local one on its abstract socket and on its socket file.
    sockaddr_storage server[2]{};
    socklen_t serverLength[2]{};
    int servers = 0;
    sockaddr_un wayland{};
    bool askWayland = false;
    std::string line;
    struct sigaction previous[2]{};
} connectingGuard;
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS};

// Worked out from the display's name, as xcb does, without connecting.
void FindXServer(const char* display, ConnectingGuard& guard) {
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(display, &host, &number, nullptr) == 0) {
        return;
    }
    const std::string hostName = host != nullptr ? host : "";
    std::free(host);
    if (hostName.empty() || hostName == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        for (const bool abstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            std::memcpy(&guard.server[guard.servers], &address, sizeof address);
            guard.serverLength[guard.servers++] = static_cast<socklen_t>(
                abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size() : sizeof address);
        }
        return;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) ==
            0 &&
        found != nullptr) {
        std::memcpy(&guard.server[0], found->ai_addr, found->ai_addrlen);
        guard.serverLength[0] = found->ai_addrlen;
        guard.servers = 1;
    }
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
}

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
    bool answers = guard.askWayland && ConnectsTo(guard.wayland);
    for (int i = 0; i < guard.servers && !answers; ++i) {
        answers = AnswersSetUp(guard.server[i], guard.serverLength[i]);
    }
    if (!answers) {
        [[maybe_unused]] const ssize_t ignored = ::write(2, guard.line.data(), guard.line.size());
        ::_exit(1);
    }
    // Not the lost server: returning repeats the fault, which now ends the program as a crash.
    struct sigaction crash {};
    crash.sa_handler = SIG_DFL;
    sigemptyset(&crash.sa_mask);
    ::sigaction(signalNumber, &crash, nullptr);
}

// Only while Qt connects to the X server of DISPLAY, first of the platforms it tries.
void GuardConnecting() {
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!IsSet(display) || !IsSet(platform) || std::strncmp(platform, "xcb", 3) != 0 ||
        (platform[3] != '\0' && platform[3] != ';')) {
        return;
    }
    connectingGuard.line = NoServerAnswers(Asking::TakenAsGone);
    FindXServer(display, connectingGuard);
    if (connectingGuard.line.empty() || connectingGuard.servers == 0) {
        connectingGuard.line.clear();
        return;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    connectingGuard.askWayland = IsSet(wayland) && WaylandAddress(wayland, connectingGuard.wayland);
    connectingGuard.line += '\n';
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

// Once a window system answered: when it is not X11, which was tried first, what Qt said
// of the X server it could not reach is dropped.
void PassOnHeldMessages(bool platformStarted) {
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(heldMessagesMutex);
        held.swap(heldMessages);
    }
    const bool xcbPassedOver =
        platformStarted && platformsTriedInTurn && QGuiApplication::platformName() != "xcb";
    for (const HeldMessage& message : held) {
        const QLatin1String category(message.category != nullptr ? message.category : "");
        if (xcbPassedOver && (category == QLatin1String("qt.qpa.xcb") ||
                              (category == QLatin1String("qt.qpa.plugin") &&
                               message.message.contains(QLatin1String("\"xcb\""))))) {
            continue;
        }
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
    // Qt could not reach a display, or the X server went away while Qt set up its connection:
    // Qt would abort.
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
        PassOnHeldMessages(false);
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

// Whether a server answers, Qt's own connection tells (see ChoosePlatform).
std::string TApplication::MissingGraphicalSession() {
    if (IsSet(std::getenv("QT_QPA_PLATFORM")) || IsSet(std::getenv("DISPLAY")) || WaylandIsSet()) {
        return "";
    }
    return NoServerAnswers(Asking::TakenAsGone);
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
        PassOnHeldMessages(true);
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

namespace {

// Runs a job once the first window has been painted, from the message loop after that paint,
// so that the first frame reaches the screen before it; a window that is never painted (a
// form that is not shown) lets it run after MaxWaitMilliseconds.
class AfterFirstFrame : public QObject {
public:
    explicit AfterFirstFrame(std::function<void()> job)
        : QObject(QCoreApplication::instance()), job_(std::move(job)) {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(MaxWaitMilliseconds, this, [this] { RunOnce(); });
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { RunOnce(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static constexpr int MaxWaitMilliseconds = 250;

    void RunOnce() {
        if (!job_) {
            return;
        }
        QCoreApplication::instance()->removeEventFilter(this);
        const std::function<void()> job = std::move(job_);
        job_ = nullptr;
        job();
        deleteLater();
    }

    std::function<void()> job_;
};

} // namespace

// The icon is set once the first frame is on the screen: Qt converts every size of it for
// each window it makes and again when it first shows it, and a window made before the icon
// is set is converted once, when the icon comes. Neither the window nor its first frame
// waits for the task bar's picture.
void TApplication::SetIcon(const std::vector<std::string>& resourcePaths) {
    new AfterFirstFrame([resourcePaths] {
        QIcon icon;
        for (const std::string& path : resourcePaths) {
            // Read by the format its name gives: guessing it asks every image plugin Qt
            // has, loading each, and costs more than the pictures themselves.
            const QString name = FromUtf8(path);
            QImageReader reader(name, QFileInfo(name).suffix().toLatin1());
            reader.setAutoDetectImageFormat(false);
            const QImage picture = reader.read();
            if (!picture.isNull()) {
                icon.addPixmap(QPixmap::fromImage(picture));
            }
        }
        QApplication::setWindowIcon(icon);
    });
}

void TApplication::Run() {
    // exit() has no effect on a loop that has not started, so a Quit before Run is remembered in
    // quitRequested_ and the loop is skipped.
    if (!quitRequested_ && mainForm_ != nullptr) {
        QApplication::exec();
    }
    Shutdown();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ProcessPaintMessages() {
    // Keys and clicks are not lost: they stay queued until events are next processed without this
    // flag.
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
    // The notifier fires as long as the handle has unread data, so onRequest has to read it. It
    // belongs to the application object and goes with it.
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
    // Widgets must not outlive the QApplication, so the forms go first. The destructor calls this
    // again after Run, when native_ is already null.
    DestroyForms();
    native_.reset();
}
