// The window as the user first sees it, and the intro sequence to the input screen.
#include "app/Version.h"
#include "form/Unit1.h"
#include "tests/support/ProgramFixture.h"
#include "toolkit/qt/ImageWidget.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>

// QtTest passes table values as metatypes, so the TControl pointer column of inputScreenPlaces
// needs this. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TControl*)

namespace {

// Pairs a control with its member name, so that a failed comparison can be put in terms of names
// rather than pointers.
struct Shown {
    const char* name;
    TControl* control;
};

// Built anew on each call, because the pointers can be read only once Form1 exists. A control left
// out here goes unnoticed by the exact comparisons with ShowingControls, so a new one must be
// added.
std::vector<Shown> EveryControl() {
    return {{"Image1", Form1->Image1},   {"Label2", Form1->Label2},
            {"Label3", Form1->Label3},   {"SpeedButton1", Form1->SpeedButton1},
            {"edit2", Form1->edit2},     {"Edit3", Form1->Edit3},
            {"Button1", Form1->Button1}, {"Button2", Form1->Button2},
            {"Panel1", Form1->Panel1},   {"Memo1", Form1->Memo1},
            {"Memo2", Form1->Memo2},     {"Memo3", Form1->Memo3},
            {"Button3", Form1->Button3}, {"Panel2", Form1->Panel2},
            {"Image3", Form1->Image3},   {"Button4", Form1->Button4}};
}

// Gives a set, so the expected names may be written in any order, and a control too many fails the
// comparison as surely as one too few.
std::set<std::string> ShowingControls() {
    std::set<std::string> showing;
    for (const Shown& c : EveryControl()) {
        if (c.control->Showing()) {
            showing.insert(c.name);
        }
    }
    return showing;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs first: the window as start-up left it.
    void startScreenShowsOnlyBackgroundAndStart() {
        QVERIFY(Form1->Widget()->isVisible());
        QCOMPARE(ShowingControls(), (std::set<std::string>{"Image1", "SpeedButton1"}));
    }

    // The first frame shows the background; the intro and status pictures, hidden then, are
    // not decoded before they are drawn, yet their controls have their sizes already.
    void hiddenPicturesWaitToBeDrawn() {
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Widget(), testsupport::EventWaitMilliseconds));
        const auto waits = [](TImage* image) {
            return static_cast<ImageWidget*>(image->Widget())->WaitsToDecode();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!waits(Form1->Image1), testsupport::EventWaitMilliseconds);
        QVERIFY(waits(Form1->Image2));
        QVERIFY(waits(Form1->Image3));
        QCOMPARE(Form1->Image2->Width(), 416);
        QCOMPARE(Form1->Image2->Height(), 266);
        QCOMPARE(Form1->Image3->PictureWidth(), 364);
        QCOMPARE(Form1->Image3->PictureHeight(), 232);
        // Already in the window's own pixel format, so drawing it converts nothing.
        QCOMPARE(static_cast<ImageWidget*>(Form1->Image1->Widget())->Picture().format(),
                 QImage::Format_RGB32);
    }

    void windowFrame() {
        QWidget* window = Form1->Widget();
        QCOMPARE(Form1->Caption(), std::string("\"Velmora\" -  Programm zum Ersetzen von "
                                               "Fragmenten in beliebigen Dateien."));
        QCOMPARE(Form1->ClientWidth(), 638);
        QCOMPARE(Form1->ClientHeight(), 408);
        QCOMPARE(window->minimumSize(), window->maximumSize());
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY((flags & Qt::WindowType_Mask) != Qt::Tool);
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(184, 168));
        QCOMPARE(QApplication::applicationName(), QString("de.velmora.wandelwerk"));
        QCOMPARE(QGuiApplication::desktopFileName(), QString("de.velmora.wandelwerk"));
        QCOMPARE(QApplication::applicationVersion(), QString(WandelwerkVersion));
        // Set from the message loop, after the window has gone to the display.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::windowIcon().isNull(),
                                 testsupport::EventWaitMilliseconds);
        const QIcon icon = QApplication::windowIcon();
        QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{
                     {16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    }

    // What a screen reader finds on the start screen: the window by its caption, START as a
    // push button it can press, the intro's steps in words, and no internal name.
    void startScreenForScreenReaders() {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Form1->Widget());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), FromUtf8(Form1->Caption()));

        QAccessibleInterface* start =
            QAccessible::queryAccessibleInterface(Form1->SpeedButton1->Widget());
        QCOMPARE(start->role(), QAccessible::Button);
        QCOMPARE(start->text(QAccessible::Name), QString("START"));
        QVERIFY(start->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));

        // Image3 is not showing yet on the start screen, but its accessible description can be
        // read already.
        QAccessibleInterface* intro =
            QAccessible::queryAccessibleInterface(Form1->Image3->Widget());
        QCOMPARE(intro->role(), QAccessible::Graphic);
        const QString steps = intro->text(QAccessible::Description);
        for (const char* step : {"1. Dateien wählen", "2. suchen", "3. ersetzen"}) {
            // QVERIFY2 prints the step, so a failure tells which of the three is missing.
            QVERIFY2(steps.contains(QString::fromUtf8(step)), step);
        }

        for (TMemo* line : {Form1->Memo1, Form1->Memo2, Form1->Memo3}) {
            // The text interface gives the line's content, not its accessible name. A line that
            // started out with its own name as content, such as "Memo1", would fail here.
            QAccessibleTextInterface* text =
                QAccessible::queryAccessibleInterface(line->Widget())->textInterface();
            QCOMPARE(text->text(0, text->characterCount()), QString());
        }
    }

    void introSequence() {
        QTest::mouseClick(Form1->SpeedButton1->Widget(), Qt::LeftButton);
        QCOMPARE(ShowingControls(),
                 (std::set<std::string>{"Image1", "Panel2", "Image3", "Button4"}));
        // Drawn now, the intro picture shows its own pixels, as decoded from the resource.
        const QImage shown = Form1->Widget()->grab().toImage();
        QVERIFY(!static_cast<ImageWidget*>(Form1->Image3->Widget())->WaitsToDecode());
        const QImage intro = LoadPicture(":/pictures/intro.jpg");
        const QPoint at = Form1->Image3->Widget()->mapTo(Form1->Widget(), QPoint(100, 60));
        QCOMPARE(QColor(shown.pixel(at)), QColor(intro.pixel(100, 60)));

        testsupport::Click(Form1->Button4);
        QCOMPARE(ShowingControls(), (std::set<std::string>{"Image1", "Label2", "Label3", "edit2",
                                                           "Edit3", "Button1", "Button2"}));
        QCOMPARE(Form1->edit2->Text(), std::string());
        QCOMPARE(Form1->Edit3->Text(), std::string());
    }

    // QtTest calls this first and then runs inputScreenPlaces once for each row. The text counts
    // only for labels and buttons; the other rows leave it empty. Blanks in the captions are
    // compared exactly, including the double one in Label3.
    void inputScreenPlaces_data() {
        QTest::addColumn<TControl*>("control");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<std::string>("text");
        QTest::newRow("Label2") << static_cast<TControl*>(Form1->Label2) << QRect(40, 136, 48, 14)
                                << std::string(" suchen : ");
        QTest::newRow("Label3") << static_cast<TControl*>(Form1->Label3) << QRect(40, 176, 110, 14)
                                << std::string(" und ersetzen  durch : ");
        QTest::newRow("edit2") << static_cast<TControl*>(Form1->edit2) << QRect(40, 152, 233, 21)
                               << std::string();
        QTest::newRow("Edit3") << static_cast<TControl*>(Form1->Edit3) << QRect(40, 192, 233, 21)
                               << std::string();
        QTest::newRow("Button1") << static_cast<TControl*>(Form1->Button1)
                                 << QRect(40, 288, 161, 33) << std::string("suchen und ersetzen");
        QTest::newRow("Button2") << static_cast<TControl*>(Form1->Button2)
                                 << QRect(40, 232, 161, 33) << std::string("erstmal nur suchen");
        QTest::newRow("Panel1") << static_cast<TControl*>(Form1->Panel1) << QRect(200, 16, 417, 265)
                                << std::string();
        QTest::newRow("Button3") << static_cast<TControl*>(Form1->Button3) << QRect(312, 72, 89, 33)
                                 << std::string("danke");
        QTest::newRow("Memo3") << static_cast<TControl*>(Form1->Memo3) << QRect(16, 128, 385, 121)
                               << std::string();
    }
    void inputScreenPlaces() {
        QFETCH(TControl*, control);
        QFETCH(QRect, place);
        QFETCH(std::string, text);
        QCOMPARE(control->Left(), place.left());
        QCOMPARE(control->Top(), place.top());
        // A row of width 0 would have only its position checked. The rows above all give a size:
        // Label2 must be at 40, 136 and measure 48 by 14.
        if (place.width() > 0) {
            QCOMPARE(control->Width(), place.width());
            QCOMPARE(control->Height(), place.height());
        }
        // The column holds plain TControl pointers, so the caption is reached through the actual
        // type. For edit fields, the panel and the memo both casts give null, and no text is
        // compared.
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            QCOMPARE(label->Caption(), text);
        } else if (auto* button = dynamic_cast<TButton*>(control)) {
            QCOMPARE(button->Caption(), text);
        }
    }

    void tabKeyFollowsTheTabOrder() {
        QWidget* window = Form1->Widget();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, testsupport::EventWaitMilliseconds));
        Form1->edit2->Widget()->setFocus(Qt::OtherFocusReason);
        const std::vector<TControl*> order = {Form1->Edit3, Form1->Button1, Form1->Button2};
        for (TControl* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next->Widget());
        }
    }

    void onlyTheFileListLineScrolls() {
        // The cast is unchecked and relies on a memo's widget being a QPlainTextEdit.
        const auto policy = [](TMemo* line) {
            return static_cast<QPlainTextEdit*>(line->Widget())->verticalScrollBarPolicy();
        };
        QCOMPARE(policy(Form1->Memo3), Qt::ScrollBarAsNeeded);
        QCOMPARE(policy(Form1->Memo1), Qt::ScrollBarAlwaysOff);
        QCOMPARE(policy(Form1->Memo2), Qt::ScrollBarAlwaysOff);
    }

    // These names are plain wording, not the label captions: Label3 shows " und ersetzen  durch :
    // ", while Edit3 is announced without the outer blanks, the double blank and the colon.
    void fieldsAndLinesHaveAccessibleNames() {
        QCOMPARE(Form1->edit2->Widget()->accessibleName(), QString("suchen"));
        QCOMPARE(Form1->Edit3->Widget()->accessibleName(), QString("und ersetzen durch"));
        QCOMPARE(Form1->Memo1->Widget()->accessibleName(), QString("Zusammenfassung"));
        QCOMPARE(Form1->Memo2->Widget()->accessibleName(), QString("Fortschritt"));
        QCOMPARE(Form1->Memo3->Widget()->accessibleName(), QString("Dateiliste"));
    }

    void introNeverComesBack() {
        // Has to come before the click, because Button2 opens the file dialog.
        testsupport::CancelDialog();
        testsupport::Click(Form1->Button2);
        // Calls the handler directly, so this step does not depend on Button3 being there to
        // click.
        Form1->Button3Click(Form1);
        QVERIFY(!Form1->SpeedButton1->Visible());
        QVERIFY(!Form1->Panel2->Visible());
        QVERIFY(Form1->edit2->Showing());
    }
};

// The class with Q_OBJECT lives in a source file, so the .moc file must be included after it;
// otherwise its meta-object would be undefined at link time.
WANDELWERK_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
