#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/Placement.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <algorithm>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>
#include <stdexcept>

namespace {

// The factor this program multiplies the screen's scale by; 1 until a window did not fit.
double OwnScreenFactor = 1.0;

// A fixed window too large for the screen at its scale is drawn at the largest smaller scale
// at which it fits, frame and all, so that every control and the close box can be reached.
// Returns whether it changed the scale.
bool DrawAtAFittingScale(QScreen* screen, QSize units, const QMargins& frame, const QRect& area) {
    const double scale = screen->devicePixelRatio();
    const double fitting =
        LargestFittingScale(scale, units.width(), units.height(),
                            {frame.left(), frame.top(), frame.right(), frame.bottom()},
                            {area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    if (fitting >= scale) {
        return false;
    }
    OwnScreenFactor *= fitting / scale;
    QHighDpiScaling::setScreenFactor(screen, OwnScreenFactor);
    return true;
}

// The screen's own scale again, once the window that needed a smaller one has gone.
void RestoreScreenScale(QScreen* screen) {
    OwnScreenFactor = 1.0;
    QHighDpiScaling::setScreenFactor(screen, OwnScreenFactor);
}

} // namespace

// The form's window: a close request on the main form goes to the application object, which
// holds it back while a handler runs. Once the window manager has put its frame around the
// window, or changed it, the window is kept on the screen again, frame and all.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {}
    ~FormWindow() override {
        if (scaledDownOn != nullptr) {
            RestoreScreenScale(scaledDownOn);
        }
    }
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // The screen whose scale was lowered for this window to fit on it.
    QPointer<QScreen> scaledDownOn;

    // The frame's margins the window was last placed with, in device pixels.
    QMargins placedWith;

    QMargins FrameMargins() const {
        const QWindow* window = windowHandle();
        return window != nullptr && window->handle() != nullptr ? window->handle()->frameMargins()
                                                                : QMargins();
    }

protected:
    void showEvent(QShowEvent*) override { form_->KeepOnScreen(); }
    void moveEvent(QMoveEvent*) override { KeepOnScreenWhenTheFrameChanged(); }
    void resizeEvent(QResizeEvent*) override { KeepOnScreenWhenTheFrameChanged(); }

    void closeEvent(QCloseEvent* event) override {
        if (Application->MainForm() == form_ && !Application->MainFormCloseRequested()) {
            event->ignore();
            return;
        }
        event->accept();
        form_->NoteClosed();
    }

private:
    // Only then: a window the user moved stays where the user put it.
    void KeepOnScreenWhenTheFrameChanged() {
        if (isVisible() && FrameMargins() != placedWith) {
            form_->KeepOnScreen();
        }
    }

    TForm* form_;
};

namespace {

// Screen readers announce a form as a window with its caption as the name.
QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object) {
    auto* window = dynamic_cast<FormWindow*>(object);
    return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

TForm::TForm() : TControl(new FormWindow(this), nullptr) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&FormAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    Widget()->setAutoFillBackground(true);
    SetFont(font_);
}

std::string TForm::Caption() const {
    return ToUtf8(Widget()->windowTitle());
}

void TForm::SetCaption(const std::string& caption) {
    Widget()->setWindowTitle(FromUtf8(caption));
}

void TForm::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    ApplyFrame();
}

int TForm::ClientWidth() const {
    return Widget()->width();
}
int TForm::ClientHeight() const {
    return Widget()->height();
}

void TForm::SetPosition(int left, int top) {
    wantedLeft_ = left;
    wantedTop_ = top;
    KeepOnScreen();
}

// In device pixels, which the window manager's frame and the screen have, so that rounding
// the scaled window cannot leave it a pixel off the screen. Once the frame is known, the
// client area is placed (a frame position would go through Qt's frame margins, rounded to
// whole units).
void TForm::KeepOnScreen() {
    auto* window = static_cast<FormWindow*>(Widget());
    const QPoint wanted(wantedLeft_, wantedTop_);
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QMargins margins = window->FrameMargins();
    window->placedWith = margins;
    if (screen == nullptr || screen->handle() == nullptr) {
        window->move(wanted);
        return;
    }
    const QRect nativeScreen = screen->handle()->geometry();
    const QRect area = screen->handle()->availableGeometry().translated(-nativeScreen.topLeft());
    if (borderStyle_ == TBorderStyle::bsToolWindow &&
        DrawAtAFittingScale(screen, window->size(), margins, area)) {
        window->scaledDownOn = screen;
    }
    const double scale = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const QSize client = QSize(window->width(), window->height()) * scale;
    const TPlace kept =
        KeepFrameOnScreen({wanted.x() - origin.x(), wanted.y() - origin.y()},
                          {client.width(),
                           client.height(),
                           {margins.left(), margins.top(), margins.right(), margins.bottom()}},
                          {area.left(), area.top(), area.right() + 1, area.bottom() + 1}, scale);
    const QPoint place = origin + QPoint(kept.left, kept.top);
    if (margins.isNull()) {
        if (window->pos() != place) {
            window->move(place);
        }
    } else if (window->geometry().topLeft() != place) {
        window->setGeometry(QRect(place, window->size()));
    }
}

void TForm::SetColor(TColor color) {
    SetPaletteColor(Widget(), QPalette::Window, color);
}

void TForm::SetFont(const TFont& font) {
    font_ = font;
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::WindowText, font.Color);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    ApplyFrame();
}

void TForm::ApplyFrame() {
    QWidget* window = Widget();
    const bool wasVisible = window->isVisible();
    if (borderStyle_ == TBorderStyle::bsToolWindow) {
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint);
        window->setFixedSize(clientWidth_, clientHeight_);
    } else {
        window->setWindowFlags(Qt::Window);
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(clientWidth_, clientHeight_);
    }
    // Changing the flags hides a shown window.
    if (wasVisible) {
        window->show();
    }
}

void TForm::Close() {
    Widget()->close();
}

bool TForm::SaveScreenshot(const std::string& path) const {
    return Widget()->grab().save(FromUtf8(path), "PNG");
}

void TForm::UpdateTabOrder() {
    std::vector<QWidget*> chain;
    for (TControl* control : TabChain()) {
        if (control->Widget()->focusPolicy() != Qt::NoFocus) {
            chain.push_back(control->Widget());
        }
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}
