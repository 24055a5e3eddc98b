#include "toolkit/Button.h"

#include "toolkit/qt/QtSupport.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

// A push button that Return presses when it has the focus, as the space bar does and as a
// Windows user expects; Qt does that only for the buttons of a dialog, and there it makes the
// focused button the dialog's default, which no button here is.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (returnKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Once for each press, not again while the key repeats.
            if (!event->isAutoRepeat()) {
                click();
            }
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

QPushButton* ButtonOf(QWidget* widget) {
    return static_cast<QPushButton*>(widget);
}

} // namespace

TButton::TButton(TControl* parent) : TControl(new CommandButton(parent->Widget()), parent) {
    QPushButton* button = ButtonOf(Widget());
    button->setAutoDefault(false);
    button->setDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { CallHandler(OnClick, this); });
}

std::string TButton::Caption() const {
    return ToUtf8(ButtonOf(Widget())->text());
}

void TButton::SetCaption(const std::string& caption) {
    ButtonOf(Widget())->setText(FromUtf8(caption));
}

void TButton::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::ButtonText, font.Color);
}
