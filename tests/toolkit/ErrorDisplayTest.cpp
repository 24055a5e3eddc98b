// The default error display and the close handling of the main form.

#include "ToolkitTest.h"
#include "toolkit/Button.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <iostream>
#include <stdexcept>

namespace {

// These variables steer the handlers of TErrorForm. They are set before the form is created or
// clicked, because FormCreate runs inside CreateForm. init() resets the others but not the
// message, which is read only after throwOnFirstClick has been set along with it.
std::string thrownMessage;
int clicks = 0;
bool throwOnFirstClick = false;
bool throwInCreate = false;

// The handlers throw on demand, so that the tests can watch what the application does with an
// exception leaving a handler.
class TErrorForm : public TForm {
public:
    TButton* Button1 = nullptr;

    void Button1Click(TObject*) {
        ++clicks;
        // The counter has gone up before the throw, so a failed click counts too, and the second
        // click passes without an error.
        if (throwOnFirstClick && clicks == 1) {
            throw std::runtime_error(thrownMessage);
        }
    }
    // An int is not a std::exception and has no message to show.
    void Button2Click(TObject*) { throw 42; }
    void FormCreate(TObject*) {
        if (throwInCreate) {
            throw std::runtime_error("Anlage fehlgeschlagen");
        }
    }
};

// Handlers are named here as text and found through the Handler entries of ErrorClass(), so the
// names in both must agree.
TFormDescription ErrorLayout() {
    TFormDescription layout;
    layout.Name = "ErrorForm";
    layout.Caption = "Fehlerprobe";
    layout.ClientWidth = 200;
    layout.ClientHeight = 100;
    layout.OnCreate = "FormCreate";
    layout.Controls = {
        {.Kind = TControlKind::Button,
         .Name = "Button1",
         .Left = 10,
         .Top = 10,
         .Width = 80,
         .Height = 25,
         .Text = "los",
         .TabOrder = 0,
         .OnClick = "Button1Click"},
    };
    return layout;
}

TFormClass<TErrorForm> ErrorClass() {
    return {{Field("Button1", &TErrorForm::Button1)},
            {Handler("Button1Click", &TErrorForm::Button1Click),
             Handler("Button2Click", &TErrorForm::Button2Click),
             Handler("FormCreate", &TErrorForm::FormCreate)}};
}

// The box's text as it reads: without the invisible break opportunities of long names.
QString VisibleText(const QMessageBox* box) {
    // text() returns a copy, so removing the characters leaves the box and its line breaks as they
    // are.
    return box->text().remove(QChar(0x200B));
}

// Holds what was read from the box while it was open, since the checks run after it has closed.
// The starting values fail the checks, so a box that was never read cannot pass for a good one.
struct SeenBox {
    QString text;
    // The label's room, and the room its text needs when wrapped to the label's width.
    bool labelFound = false;
    QSize room;
    QSize needed;
    bool boxOnScreen = false;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    bool okButton = false;
};

// Reads the error box and presses its OK button.
std::function<void(QWidget*)> ReadAndConfirm(SeenBox& seen) {
    // The result is held by reference and must outlive the script that runs this function. The
    // tests therefore declare the SeenBox before the ModalScript.
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A modal window of another kind is left open and nothing is recorded.
        if (box == nullptr) {
            return;
        }
        seen.text = VisibleText(box);
        // This is the object name Qt gives the label with a message box's main text.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        if (label != nullptr) {
            seen.labelFound = true;
            seen.room = label->contentsRect().size();
            // The width is fixed to the label's and the height is as good as unlimited, so the
            // result tells how tall the wrapped text gets. A word that cannot be broken makes it
            // wider than the label instead. The text is measured with its invisible break points,
            // as the label draws it.
            seen.needed = label->fontMetrics()
                              .boundingRect(QRect(QPoint(0, 0), QSize(seen.room.width(), 100000)),
                                            Qt::TextWordWrap, label->text())
                              .size();
        }
        // Compares the box with its window frame to the part of the screen that is free of
        // taskbars and the like.
        seen.boxOnScreen = box->screen()->availableGeometry().contains(box->frameGeometry());
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttonCount = static_cast<int>(box->buttons().size());
        seen.okButton = box->button(QMessageBox::Ok) != nullptr;
        // Has to come last, as the click closes the box.
        box->button(QMessageBox::Ok)->click();
    };
}

} // namespace

// The error tests click or create a form while a ModalScript waits to answer the box. The closing
// tests need a program that really ends, so they start this binary again and main() turns that
// process over to RunScenario.
class ErrorDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        clicks = 0;
        throwOnFirstClick = false;
        throwInCreate = false;
    }
    void cleanup() { Application->DestroyForms(); }

    // A full stop is added after a letter, a digit, a slash or a closing quotation mark. An empty
    // message and one ending in a full stop, a parenthesis or a blank stay as they are.
    void errorFromClickIsShown_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ends in a full stop") << "Datei fehlt."
                                             << "Datei fehlt.";
        QTest::newRow("ends in a letter") << "Datei fehlt"
                                          << "Datei fehlt.";
        QTest::newRow("ends in a digit") << "Fehler 5"
                                         << "Fehler 5.";
        QTest::newRow("ends in a parenthesis") << "Fehler (Schreiben)"
                                               << "Fehler (Schreiben)";
        QTest::newRow("ends in a blank") << "Fehler "
                                         << "Fehler ";
        QTest::newRow("ends in a slash") << "Ordner a/"
                                         << "Ordner a/.";
        // In UTF-8 this letter takes two bytes, so a look at the last byte as an ASCII character
        // would not recognise it.
        QTest::newRow("ends in ü")
            << QString::fromUtf8("Datei grü") << QString::fromUtf8("Datei grü.");
        // Paths far wider than the box, with and without folders to break at: wrapped, so
        // that every character is inside the box.
        QString folders;
        for (int i = 0; i < 12; ++i) {
            // Ten parts of 22 characters and two of 23 make a path of 266, with a slash to break
            // at before each folder.
            folders += "/ordner" + QString::number(i) + "mitlangemnamen";
        }
        // The last two names have no folder to break at within their long part. The 200 umlauts
        // take 400 bytes in UTF-8, so a break placed by counting bytes could tear a letter apart.
        const QStringList longNames{folders + "/datei.txt", "/daten/" + QString(240, 'a'),
                                    "/daten/" + QString::fromUtf8("ä").repeated(200)};
        // Row names in the order of longNames; the two lists must stay equally long.
        const char* const rows[] = {"long path of folders", "one long name", "long umlaut name"};
        for (int i = 0; i < longNames.size(); ++i) {
            const QString message =
                QString::fromUtf8("Zugriff verweigert: »") + longNames[i] + QString::fromUtf8("«");
            QTest::newRow(rows[i]) << message << message + ".";
        }
    }
    void errorFromClickIsShown() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        thrownMessage = message.toStdString();
        throwOnFirstClick = true;
        TErrorForm* form = nullptr;
        Application->CreateForm(form, ErrorLayout(), ErrorClass());

        SeenBox seen;
        // Must exist before the click: the box is modal, so mouseClick returns only after somebody
        // has closed it.
        ModalScript script(ReadAndConfirm(seen));
        QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
        QVERIFY(script.Acted());
        QVERIFY(!script.TimedOut());
        QCOMPARE(seen.text, shown);
        QVERIFY(seen.labelFound);
        // Both directions count: too little width cuts off a long name, too little height cuts off
        // the last lines.
        QVERIFY2(seen.needed.width() <= seen.room.width() &&
                     seen.needed.height() <= seen.room.height(),
                 qPrintable(QString("the text needs %1x%2 px, the box shows %3x%4")
                                .arg(seen.needed.width())
                                .arg(seen.needed.height())
                                .arg(seen.room.width())
                                .arg(seen.room.height())));
        QVERIFY(seen.boxOnScreen);
        QCOMPARE(seen.title, QString("Wandelwerk"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttonCount, 1);
        QVERIFY(seen.okButton);

        // After the box the loop goes on: the next click reaches the handler.
        QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
        // One for the click that threw and one for this click.
        QCOMPARE(clicks, 2);
        // The exception must not leave the application believing that a handler is still running.
        QVERIFY(!Application->InHandler());
    }

    void foreignExceptionGetsGermanMessage() {
        TErrorForm* form = nullptr;
        Application->CreateForm(form, ErrorLayout(), ErrorClass());
        // Replaces the handler from the layout, so the same button now leads to the one that
        // throws an int.
        form->Button1->OnClick = [form](TObject* sender) { form->Button2Click(sender); };
        SeenBox seen;
        ModalScript script(ReadAndConfirm(seen));
        QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
        QVERIFY(script.Acted());
        QCOMPARE(seen.text, QString("Unbekannter Fehler."));
    }

    void errorInCreateIsShownAndStartUpGoesOn() {
        throwInCreate = true;
        SeenBox seen;
        // The box appears inside CreateForm, so the script has to be ready before that call.
        ModalScript script(ReadAndConfirm(seen));
        TErrorForm* form = nullptr;
        Application->CreateForm(form, ErrorLayout(), ErrorClass());
        QVERIFY(script.Acted());
        QCOMPARE(seen.text, QString("Anlage fehlgeschlagen."));
        // Despite the failed handler the form is created and shown, both as a Qt window and by the
        // toolkit's own account.
        QVERIFY(form->Widget()->isVisible());
        QVERIFY(form->Visible());
    }

    // Run and the end of the program are checked in a child process of this same binary.
    void closeEndsTheProgram_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::newRow("close box between handlers") << "close-at-once"
                                                    << "run ended\n";
        QTest::newRow("close request during a handler")
            << "close-during-handler"
            << "window stays\nhandler finished\nrun ended\n";
    }
    void closeEndsTheProgram() {
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--scenario", scenario});
        // Longer than the 10 seconds after which the child ends itself with code 3, so a loop that
        // hangs is reported by its exit code.
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The whole output is compared, so the order of the steps is checked along with their
        // presence.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected);
    }
};

namespace {

// A small program: one window, closed through its close box either between handlers or
// from inside a handler that lets events through.
// Runs with the settings folder of the test that started it.
int RunScenario(int argc, char** argv, const std::string& scenario) {
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    TErrorForm* form = nullptr;
    Application->CreateForm(form, ErrorLayout(), ErrorClass());
    QWidget* window = form->Widget();
    if (scenario == "close-at-once") {
        // The timer is set before the loop starts and fires once Run handles events, between
        // handlers.
        QTimer::singleShot(0, window, [window] { window->close(); });
    } else {
        // The close request is queued from inside the handler and delivered by the ProcessMessages
        // calls, while the handler is still running. The window must survive that and close only
        // once the handler has returned, which then ends Run.
        form->Button1->OnClick = [window](TObject*) {
            QTimer::singleShot(0, window, [window] { window->close(); });
            for (int i = 0; i < 5; ++i) {
                Application->ProcessMessages();
            }
            if (window->isVisible()) {
                std::cout << "window stays\n";
            }
            std::cout << "handler finished\n";
        };
        // The click too waits for the loop, so that the handler runs inside Run.
        QTimer::singleShot(0, window,
                           [form] { QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton); });
    }
    // A loop that does not end fails the scenario.
    QTimer::singleShot(10000, [] { std::exit(3); });
    Application->Run();
    std::cout << "run ended\n" << std::flush;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Checked before any other set-up, so that a child process runs its scenario and never the
    // tests.
    if (argc == 3 && std::string(argv[1]) == "--scenario") {
        // Only the program's name is passed on; the scenario arguments are meant for this function
        // alone.
        int childArgc = 1;
        return RunScenario(childArgc, argv, argv[2]);
    }
    testsupport::UsePrivateSettingsFolder();
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    int result = 0;
    {
        // The block ends the test object's life before the application is shut down.
        ErrorDisplayTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    Application->Shutdown();
    return result;
}

#include "ErrorDisplayTest.moc"
