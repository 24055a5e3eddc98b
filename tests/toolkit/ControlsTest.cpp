// The look of panels, memos and buttons on Qt, and what a screen reader reads of a memo.

#include "ToolkitTest.h"
#include "tests/support/EventQueue.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Memo.h"
#include "toolkit/Panel.h"
#include "toolkit/qt/QtSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <chrono>
#include <thread>

namespace {

// The pointers are null until CreateForm fills them through the Field entries in init(), which
// pair a control's name in the layout with a member. A new control needs its entry in both places.
class TControlsForm : public TForm {
public:
    TPanel* Panel1 = nullptr;
    TEdit* edit2 = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo3 = nullptr;
    TButton* Button3 = nullptr;
};

} // namespace

// Each test function, and each of its data rows, starts with a new form from init() and ends with
// its destruction in cleanup(), so texts, hidden controls and scroll settings do not carry over.
// The tests act through the toolkit's controls and check the Qt widgets behind them.
class ControlsTest : public QObject {
    Q_OBJECT

    TControlsForm* form_ = nullptr;

private slots:
    void init() {
        using K = TControlKind;
        TFormDescription layout;
        layout.Name = "ControlsForm";
        layout.ClientWidth = 500;
        layout.ClientHeight = 300;
        // The pixel test relies on the panel's place: from 10 with a width of 200 it covers
        // columns 10 to 209, and with a height of 100 rows 10 to 109.
        layout.Controls = {
            {.Kind = K::Panel,
             .Name = "Panel1",
             .Left = 10,
             .Top = 10,
             .Width = 200,
             .Height = 100,
             .Text = "Panel1"},
            {.Kind = K::Edit, .Name = "edit2", .Left = 220, .Top = 10, .Width = 200, .Height = 21},
            {.Kind = K::Memo,
             .Name = "Memo1",
             .Left = 220,
             .Top = 40,
             .Width = 200,
             .Height = 33,
             .Text = "Memo1"},
            {.Kind = K::Memo,
             .Name = "Memo3",
             .Left = 220,
             .Top = 80,
             .Width = 200,
             .Height = 60,
             .Text = "Memo3"},
            {.Kind = K::Button,
             .Name = "Button3",
             .Parent = "Panel1",
             .Left = 100,
             .Top = 60,
             .Width = 80,
             .Height = 30,
             .Text = "danke"},
        };
        using F = TControlsForm;
        // The second, empty list is for event handlers; this layout names none.
        Application->CreateForm(
            form_, layout,
            TFormClass<F>{{Field("Panel1", &F::Panel1), Field("edit2", &F::edit2),
                           Field("Memo1", &F::Memo1), Field("Memo3", &F::Memo3),
                           Field("Button3", &F::Button3)},
                          {}});
    }
    void cleanup() { Application->DestroyForms(); }

    void panelHasARaisedBevelAndItsCaptionAtTheCentre() {
        // The button lies on the panel and its pixels would count as caption ink in the scan
        // below.
        form_->Button3->Hide();
        const QImage window = GrabWindow(form_->Widget());
        // The bevel is one pixel wide: light at column 10 and row 10, dark at column 209 and row
        // 109. The points (11, 11) and (208, 108) are the first ones inside it and already have
        // the face colour.
        QCOMPARE(window.pixel(10, 10), ToQColor(clBtnHighlight).rgb());
        QCOMPARE(window.pixel(100, 10), ToQColor(clBtnHighlight).rgb());
        QCOMPARE(window.pixel(10, 50), ToQColor(clBtnHighlight).rgb());
        QCOMPARE(window.pixel(209, 50), ToQColor(clBtnShadow).rgb());
        QCOMPARE(window.pixel(100, 109), ToQColor(clBtnShadow).rgb());
        QCOMPARE(window.pixel(11, 11), ToQColor(clBtnFace).rgb());
        QCOMPARE(window.pixel(208, 108), ToQColor(clBtnFace).rgb());
        // Caption ink lies only in a band around the centre.
        int inkCentre = 0, inkElsewhere = 0;
        // The scan leaves out the bevel. The panel's centre is at 10 + 200 / 2 = 110 and 10 + 100
        // / 2 = 60; ink counts as central less than 30 pixels to the side and less than 10 above
        // or below.
        for (int y = 11; y < 109; ++y) {
            for (int x = 11; x < 209; ++x) {
                // Whatever differs from the face colour is ink, so the smoothed edges of letters
                // count too.
                if (window.pixel(x, y) == ToQColor(clBtnFace).rgb()) {
                    continue;
                }
                (std::abs(x - 110) < 30 && std::abs(y - 60) < 10 ? inkCentre : inkElsewhere)++;
            }
        }
        // Without this a panel that draws no caption would pass, as it has no ink elsewhere
        // either.
        QVERIFY(inkCentre > 10);
        QCOMPARE(inkElsewhere, 0);
    }

    void memoWrapsAndTabMovesOn() {
        // The cast is unchecked: it holds only as long as a memo's widget is a QPlainTextEdit.
        auto* memo = static_cast<QPlainTextEdit*>(form_->Memo1->Widget());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(!memo->isReadOnly());
        QVERIFY(memo->tabChangesFocus());
        QCOMPARE(memo->frameShape(), QFrame::StyledPanel);
    }

    // A text is laid out lazily, but whatever the user sees or edits is the latest one.
    void memoShowsTheLatestTextWhenSeenOrUsed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("its panel repainted at once") << "repaint";
        QTest::newRow("a frame's time later") << "wait";
        QTest::newRow("the user types into it") << "type";
    }
    void memoShowsTheLatestTextWhenSeenOrUsed() {
        QFETCH(QString, how);
        auto* memo = static_cast<QPlainTextEdit*>(form_->Memo1->Widget());
        // The window has to be on screen first, since the repaint and the key presses need a
        // visible memo.
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget(), testsupport::EventWaitMilliseconds));
        // Two texts in a row, with no events handled between them: the first one must not be what
        // shows up later.
        form_->Memo1->SetText("erster Text");
        form_->Memo1->SetText("zweiter Text");
        if (how == "repaint") {
            // No event loop runs between this call and the comparison, so the repaint itself must
            // bring the text into the widget.
            form_->Memo1->Parent()->Repaint();
            QCOMPARE(memo->toPlainText(), QString("zweiter Text"));
        } else if (how == "wait") {
            QTRY_COMPARE_WITH_TIMEOUT(memo->toPlainText(), QString("zweiter Text"),
                                      testsupport::EventWaitMilliseconds);
        } else {
            memo->setFocus();
            // Moves the cursor behind the last character, so that the typed mark lands at the end.
            // Had the memo still held the older text, the result would be "erster Text!".
            QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(memo, "!");
            QCOMPARE(memo->toPlainText(), QString("zweiter Text!"));
            // The control's own text must include what the user typed, not just what SetText was
            // given last.
            QCOMPARE(form_->Memo1->Text(), std::string("zweiter Text!"));
        }
    }

    // Assistive technology reads hidden boxes too: a hidden one holds nothing to read, and
    // shown again it has its text back, whether the box or its parent was hidden.
    void hiddenMemoExposesNoText_data() {
        QTest::addColumn<bool>("hideParent");
        QTest::newRow("the box hidden") << false;
        QTest::newRow("its panel hidden") << true;
    }
    void hiddenMemoExposesNoText() {
        QFETCH(bool, hideParent);
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget(), testsupport::EventWaitMilliseconds));
        TControl* hidden = hideParent ? form_->Memo1->Parent() : form_->Memo1;
        auto* memo = static_cast<QPlainTextEdit*>(form_->Memo1->Widget());
        // Asks the accessibility interface, as a screen reader does, rather than the widget's
        // document. The interface is fetched anew at each call.
        const auto exposed = [memo] {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(memo);
            return box->textInterface()->text(0, box->textInterface()->characterCount());
        };
        form_->Memo1->SetText("gelesen");
        // The memo takes its text with a delay, so the starting state is waited for. Otherwise the
        // empty text after hiding would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(exposed(), QString("gelesen"),
                                  testsupport::EventWaitMilliseconds);

        hidden->Hide();
        // Compared at once, with no events handled in between: hiding itself must take the text
        // away.
        QCOMPARE(exposed(), QString());
        form_->Memo1->SetText("neu, noch verborgen");
        // The frame in which a shown box would take the text passes.
        QVERIFY(testsupport::WaitForTimersOf(16));
        QCOMPARE(exposed(), QString());

        hidden->Show();
        // Again no waiting: the text set while hidden must be readable as soon as Show returns.
        QCOMPARE(exposed(), QString("neu, noch verborgen"));
    }

    // The writer's pump may skip calls that follow each other closely and the calls of an
    // operation's first frame, never a waiting event once a frame (16 ms) has passed. Calls
    // more than 100 ms apart begin a new operation: a round whose sleep a loaded machine
    // stretched that far is not judged, and another one is tried.
    void pumpHandlesWaitingEvents() {
        using Clock = std::chrono::steady_clock;
        int handled = 0;
        int posted = 0;
        // The queued connection keeps the call in the event queue even though it is made on the
        // same thread, so handled rises only when events are pumped.
        const auto post = [&] {
            ++posted;
            QMetaObject::invokeMethod(
                qApp, [&] { ++handled; }, Qt::QueuedConnection);
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(110)); // a new operation
        post();
        // Taken before the call, while the end of the span is taken after the next one. The
        // measured gap is thus never shorter than the real one: a sleep of 17 ms and short calls
        // give about 18 ms and are judged, a sleep stretched to 105 ms is not.
        Clock::time_point lastCallBefore = Clock::now();
        Application->PumpMessages();
        // This call falls into the first frame of its operation, so the event must still be
        // waiting.
        QCOMPARE(handled, 0);
        int judged = 0;
        const QDeadlineTimer deadline(testsupport::EventWaitMilliseconds);
        while (judged < 3 && !deadline.hasExpired()) {
            post();
            std::this_thread::sleep_for(std::chrono::milliseconds(17));
            const Clock::time_point callBefore = Clock::now();
            Application->PumpMessages();
            const bool sameOperation =
                Clock::now() - lastCallBefore < std::chrono::milliseconds(100);
            // Updated in rounds that are not judged as well, since the next gap is counted from
            // this call.
            lastCallBefore = callBefore;
            if (sameOperation) {
                // Comparing totals also catches an event left over from an earlier call, such as
                // the first one or one in a round that was not judged.
                QCOMPARE(handled, posted);
                ++judged;
            }
        }
        QVERIFY2(judged == 3, "waited 30 s for three pump calls less than 100 ms apart");
    }

    void scrollBarOnlyWhenFullAndAskedFor_data() {
        QTest::addColumn<bool>("scrollWhenFull");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("plain memo, long text") << false << 40 << false;
        QTest::newRow("scrolling memo, short text") << true << 1 << false;
        QTest::newRow("scrolling memo, long text") << true << 40 << true;
    }
    void scrollBarOnlyWhenFullAndAskedFor() {
        QFETCH(bool, scrollWhenFull);
        QFETCH(int, lines);
        QFETCH(bool, scrollBar);
        form_->Memo3->SetScrollWhenFull(scrollWhenFull);
        std::string text;
        for (int i = 0; i < lines; ++i) {
            // The blanks between the quoted paths are where the text can wrap. Forty paths need
            // far more than the memo's height of 60 pixels, a single one does not.
            text += "\"/ein/langer/pfad/datei" + std::to_string(i) + ".txt\" ";
        }
        form_->Memo3->SetText(text);
        auto* memo = static_cast<QPlainTextEdit*>(form_->Memo3->Widget());
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget(), testsupport::EventWaitMilliseconds));
        // Painting shows the text at once; the scroll bars follow its layout.
        form_->Memo3->Repaint();
        // A width above zero shows that the document has been laid out.
        QTRY_VERIFY_WITH_TIMEOUT(memo->document()->documentLayout()->documentSize().width() > 0,
                                 testsupport::EventWaitMilliseconds);
        // Lets updates that follow the layout arrive. Where no bar is expected, the comparison
        // below would otherwise pass before a bar had the chance to appear.
        QVERIFY(testsupport::WaitForQueuedEvents());
        QTRY_COMPARE_WITH_TIMEOUT(memo->verticalScrollBar()->isVisible(), scrollBar,
                                  testsupport::EventWaitMilliseconds);
        QVERIFY(!memo->horizontalScrollBar()->isVisible());
    }

    // In a dialog a default button is pressed by the Enter key from other controls, and one with
    // autoDefault becomes the default when it gets the focus. Both must be off.
    void buttonIsNeverTheDefault() {
        auto* button = static_cast<QPushButton*>(form_->Button3->Widget());
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
};

TOOLKIT_TEST_MAIN(ControlsTest)

#include "ControlsTest.moc"
