#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

// The form's window: a close request on the main form goes to the application object, which
// holds it back while a handler runs.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {}

protected:
    // Only a shown window knows the size of the frame around it.
    void showEvent(QShowEvent*) override { form_->KeepOnScreen(); }

    void closeEvent(QCloseEvent* event) override {
        if (Application->MainForm() == form_ && !Application->MainFormCloseRequested()) {
            event->ignore();
            return;
        }
        event->accept();
        form_->NoteClosed();
    }

private:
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

void TForm::KeepOnScreen() {
    QWidget* window = Widget();
    const QPoint wanted(wantedLeft_, wantedTop_);
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    QPoint place = wanted;
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const QSize frame = window->frameGeometry().size();
        place.setX(std::max(area.left(), std::min(wanted.x(), area.right() + 1 - frame.width())));
        place.setY(std::max(area.top(), std::min(wanted.y(), area.bottom() + 1 - frame.height())));
    }
    if (window->pos() != place) {
        window->move(place);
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
