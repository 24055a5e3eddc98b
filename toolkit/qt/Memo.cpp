/*
 * Wraps a plain-text box and delays writes to it, so that a burst of SetText calls costs one
 * update of the box. SetText keeps the newest text in pendingText_ and starts a timer; the timer,
 * or an earlier paint or input event seen by the filter, hands it to the box through
 * ApplyPendingText. While the box is hidden it stays empty and pendingText_ holds the text until
 * the next show. Text() reads from whichever of the two is current.
 */
#include "toolkit/Memo.h"

#include "toolkit/qt/QtSupport.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

constexpr int FrameMilliseconds = 16;

QPlainTextEdit* MemoOf(QWidget* widget) {
    return static_cast<QPlainTextEdit*>(widget);
}

// Shows the latest text before the box is painted or the user works in it.
class PendingTextFilter : public QObject {
public:
    explicit PendingTextFilter(TMemo* memo) : QObject(memo->Widget()), memo_(memo) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
        case QEvent::ContextMenu:
        case QEvent::Show:
            memo_->ApplyPendingText();
            break;
        case QEvent::Hide:
            memo_->HoldTextWhileHidden();
            break;
        default:
            break;
        }
        // False lets the event go on to the box, which by now holds the latest text.
        return false;
    }

private:
    TMemo* memo_;
};

} // namespace

TMemo::TMemo(TControl* parent) : TControl(new QPlainTextEdit(parent->Widget()), parent) {
    QPlainTextEdit* memo = MemoOf(Widget());
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    auto* filter = new PendingTextFilter(this);
    memo->installEventFilter(filter);
    // Painting and mouse events go to the viewport, keys and focus to the box itself, so the
    // filter watches both.
    memo->viewport()->installEventFilter(filter);
}

std::string TMemo::Text() const {
    if (hasPendingText_) {
        return pendingText_;
    }
    return ToLocale(MemoOf(Widget())->toPlainText());
}

void TMemo::SetText(const std::string& text) {
    // A flag still set means that a timer is running or the box is hidden; either way the new text
    // only replaces the waiting one. The flag is separate because an empty text can be pending
    // too.
    const bool scheduled = hasPendingText_;
    pendingText_ = text;
    hasPendingText_ = true;
    if (!scheduled) {
        // With Widget() as context, Qt drops the call if the widget is destroyed first.
        QTimer::singleShot(FrameMilliseconds, Widget(), [this] { ApplyPendingText(); });
    }
}

void TMemo::ApplyPendingText() {
    if (!hasPendingText_ || !Widget()->isVisible()) {
        return;
    }
    // Cleared before setPlainText, so that an event it raises through the filter finds nothing
    // pending.
    hasPendingText_ = false;
    MemoOf(Widget())->setPlainText(FromLocale(pendingText_));
    pendingText_.clear();
}

void TMemo::HoldTextWhileHidden() {
    QPlainTextEdit* memo = MemoOf(Widget());
    // Box and viewport can both report Hide. On the second one the flag is set, which keeps the
    // emptied box from overwriting the held text.
    if (!hasPendingText_) {
        pendingText_ = ToLocale(memo->toPlainText());
        hasPendingText_ = true;
    }
    if (!memo->document()->isEmpty()) {
        memo->clear();
    }
}

void TMemo::SetFont(const TFont& font) {
    Widget()->setFont(ToQFont(font));
    SetPaletteColor(Widget(), QPalette::Text, font.Color);
}

void TMemo::SetColor(TColor color) {
    SetPaletteColor(Widget(), QPalette::Base, color);
}

void TMemo::SetScrollWhenFull(bool scroll) {
    MemoOf(Widget())->setVerticalScrollBarPolicy(scroll ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
}
