// The program's German texts as the user sees them, in the locale the program starts in
// (UTF-8, Latin-9, Latin-1, CP1252 or Shift_JIS, one run each): joined with file names that
// are bytes in that locale's encoding, both show right on the status lines and in the boxes; a
// character the encoding lacks is spelt in ASCII.
#include "engine/Recovery.h"
#include "engine/WholeFile.h"
#include "form/Unit1.h"
#include "system/File.h"
#include "system/InOutError.h"
#include "system/Locale.h"
#include "system/OwnFolder.h"
#include "system/Text.h"
#include "tests/support/ProgramFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using testsupport::AnswerDialogWith;
using testsupport::CatchErrorBox;
using testsupport::Click;
using testsupport::DuringWrites;
using testsupport::TempFolder;

using MessageMaker = std::function<std::string()>;
Q_DECLARE_METATYPE(MessageMaker)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A name in the locale's encoding, and how it shows.
struct LocaleName {
    std::string codeset;
    std::string bytes;
    QString shown;
};

const LocaleName& NameForThisLocale() {
    static const LocaleName names[] = {
        {"UTF-8",
         "gr\xC3\xBC\xC3\x9F"
         "e",
         QString::fromUtf8("grüße")},
        {"ISO-8859-15",
         "gr\xFC\xDF"
         "e",
         QString::fromUtf8("grüße")},
        {"ISO-8859-1",
         "gr\xFC\xDF"
         "e",
         QString::fromUtf8("grüße")},
        {"CP1252",
         "gr\xFC\xDF"
         "e",
         QString::fromUtf8("grüße")},
        {"SHIFT_JIS", "\x93\xFA\x96\x7B", QString::fromUtf8("日本")},
    };
    for (const LocaleName& name : names) {
        if (name.codeset == sys::CurrentCodeset()) {
            return name;
        }
    }
    static const LocaleName none{};
    return none;
}

// The text as this locale shows it: Shift_JIS has neither umlauts nor guillemets.
QString Spelt(const char* withUmlauts, const char* inAscii) {
    return QString::fromUtf8(sys::CurrentCodeset() == "SHIFT_JIS" ? inAscii : withUmlauts);
}

QString Shown(TMemo* line) {
    line->Parent()->Repaint();
    return static_cast<QPlainTextEdit*>(line->Widget())->toPlainText();
}

// What maker says when the program's encoding is UTF-8, the encoding its texts are written in.
std::string AsWrittenInUtf8(const MessageMaker& maker) {
    sys::FixLocaleEncoding(sys::EncodingOf("UTF-8"));
    std::string text;
    try {
        text = maker();
    } catch (...) {
        sys::FixLocaleEncoding();
        throw;
    }
    sys::FixLocaleEncoding();
    return text;
}

std::string MessageOf(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing raised)";
}

// Every recovery notice at once, with ASCII names so that only the program's texts vary.
RecoveryReport EveryRecoveryNotice() {
    RecoveryReport report;
    report.restored = {"/d/a"};
    report.found = {{"/d/b", "/s/b"}};
    report.saved = {{"/d/c", "/s/c"}};
    report.failed = {{"/d/d", "Datei zu gross"}};
    report.damaged = {"/d/e"};
    report.keptAside = {{"/s/j", "/s/beiseite-j"}};
    return report;
}

} // namespace

class LocaleTextsTest : public QObject {
    Q_OBJECT

private:
    TempFolder dir_;
    std::string file_;
    QString shownFile_;

private slots:
    void initTestCase() {
        // A locale that failed to load would leave the C locale, which is UTF-8 here, and
        // prove nothing.
        const char* expected = std::getenv("WANDELWERK_EXPECTED_CODESET");
        QVERIFY(expected != nullptr);
        QCOMPARE(sys::CurrentCodeset(), std::string(expected));
        QVERIFY(!NameForThisLocale().codeset.empty());
        file_ = dir_.Write(NameForThisLocale().bytes + ".txt", "alt");
        shownFile_ = QString::fromStdString(dir_.Path()) + "/" + NameForThisLocale().shown + ".txt";
        testsupport::EnterInputScreen();
        Form1->edit2->SetText("alt");
        Form1->Edit3->SetText("neu");
    }

    void captionsAndTheDialogsTitle() {
        QCOMPARE(Form1->Widget()->windowTitle(),
                 QString("\"Velmora\" -  Programm zum Ersetzen von Fragmenten in beliebigen "
                         "Dateien."));
        QCOMPARE(static_cast<QPushButton*>(Form1->Button1->Widget())->text(),
                 QString("suchen und ersetzen"));
        TOpenDialog::SetScriptedAnswer(nullptr);
        QString title;
        {
            const auto script = testsupport::OnDialog([&](QFileDialog* dialog) {
                title = dialog->windowTitle();
                dialog->reject();
            });
            Click(Form1->Button2);
        }
        QCOMPARE(title, QString::fromUtf8("zu durchsuchende Dateien auswählen:"));
        QCOMPARE(Shown(Form1->Memo1), QString("es wurden 0 dateien gefunden"));
    }

    void statusLinesOfASearch() {
        AnswerDialogWith({file_});
        Click(Form1->Button2);
        QCOMPARE(Shown(Form1->Memo1), QString("es wurden 1 dateien gefunden"));
        QCOMPARE(Shown(Form1->Memo3), "und zwar: \"" + shownFile_ + "\" ");
    }

    void statusLinesOfARewrite() {
        AnswerDialogWith({file_});
        QString progress;
        DuringWrites([&] { progress = Shown(Form1->Memo2); });
        Click(Form1->Button1);
        DuringWrites({});
        QCOMPARE(progress, Spelt("überarbeite ", "ueberarbeite ") + shownFile_);
        QCOMPARE(Shown(Form1->Memo1),
                 Spelt("Es wurden 1 dateien überarbeitet", "Es wurden 1 dateien ueberarbeitet"));
        QCOMPARE(Shown(Form1->Memo3), "und zwar: \"" + shownFile_ + "\" ");
    }

    void errorBoxNamesTheFile() {
        const std::string folder = file_ + ".ordner";
        QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
        AnswerDialogWith({folder});
        const testsupport::ShownError box = CatchErrorBox([] { Click(Form1->Button2); });
        QVERIFY(box.shown);
        QCOMPARE(QString::fromStdString(box.text),
                 Spelt("Zugriff verweigert (ist ein Ordner): »", "Zugriff verweigert (ist ein "
                                                                 "Ordner): \"") +
                     // The box adds its full stop only after a character above ".".
                     shownFile_ + Spelt(".ordner«.", ".ordner\""));
    }

    void recoveryMessageNamesTheFile() {
        RecoveryReport report;
        report.restored.push_back(file_);
        const testsupport::ShownError box =
            CatchErrorBox([&] { Application->ShowInformation(RecoveryMessage(report)); });
        QVERIFY(box.shown);
        QCOMPARE(QString::fromStdString(box.text),
                 Spelt("Wandelwerk wurde beim letzten Mal beendet, während es Dateien "
                       "überschrieb.\n\nDiese Dateien haben wieder ihren alten Inhalt:\n»",
                       "Wandelwerk wurde beim letzten Mal beendet, waehrend es Dateien "
                       "ueberschrieb.\n\nDiese Dateien haben wieder ihren alten Inhalt:\n\"") +
                     shownFile_ + Spelt("«", "\""));
    }

    // A message made in this locale must be its UTF-8 text put into this encoding as one piece:
    // a piece joined without conversion would show as "kÃ¶nnen" (Latin-9) or "kﾃｶnnen"
    // (Shift_JIS).
    void everyMessageIsConvertedWhole_data() {
        QTest::addColumn<MessageMaker>("maker");
        for (int number = 1; number < 134; ++number) {
            // The C library's own text comes in this locale's bytes already, in either run.
            if (sys::InOutErrorMessage(number, "/d/a").Text().find(std::strerror(number)) !=
                std::string::npos) {
                continue;
            }
            QTest::newRow(("errno " + std::to_string(number)).c_str())
                << MessageMaker([number] { return sys::InOutErrorMessage(number, "/d/a").Text(); });
        }
        QTest::newRow("unsafe state folder") << MessageMaker([] {
            return MessageOf([] { sys::RefuseStateFolder("/s", "er gehört einem anderen"); });
        });
        QTest::newRow("state folder in memory")
            << MessageMaker([] { return MessageOf([] { sys::RefuseVolatileStateFolder("/s"); }); });
        QTest::newRow("recovery") << MessageMaker(
            [] { return RecoveryMessage(EveryRecoveryNotice()).Text(); });
        // ASCII names, as above: a name's bytes are the same in either run.
        const std::string busy = dir_.Write("belegt.txt", "alt");
        QTest::newRow("file in use") << MessageMaker([busy] {
            sys::File holder;
            holder.Bind(busy);
            holder.OpenExisting();
            holder.LockForWriting();
            sys::File second;
            second.Bind(busy);
            second.OpenExisting();
            return MessageOf([&] { second.LockForWriting(); });
        });
        QTest::newRow("damaged file") << MessageMaker([] {
            const sys::InOutError writeFailure(sys::InOutErrorKind::Other, ENOSPC,
                                               sys::InOutErrorMessage(ENOSPC, "/d/a"));
            return std::string(
                RestoreFailedError(writeFailure, "/d/a", sys::InOutErrorMessage(EIO, "/d/a").Text())
                    .what());
        });
    }
    void everyMessageIsConvertedWhole() {
        QFETCH(MessageMaker, maker);
        const std::string shown = maker();
        QVERIFY2(shown != MessageOf([] {}), "the call raised no error to read");
        QCOMPARE(shown, sys::ToProgramEncoding(AsWrittenInUtf8(maker)));
    }

    void refusalsOfTheSelection_data() {
        QTest::addColumn<std::vector<std::string>>("files");
        QTest::addColumn<QString>("shown");
        std::vector<std::string> many;
        for (int i = 0; i < 251; ++i) {
            many.push_back(file_);
        }
        QTest::newRow("251 files")
            << many
            << Spelt("Es wurden 251 Dateien ausgewählt; höchstens 250 Dateien können auf einmal "
                     "bearbeitet werden.",
                     "Es wurden 251 Dateien ausgewaehlt; hoechstens 250 Dateien koennen auf "
                     "einmal bearbeitet werden.");
        const std::string longPath = "/" + std::string(255, 'a');
        QTest::newRow("256-byte path")
            << std::vector<std::string>{longPath}
            << Spelt("Der Pfad »", "Der Pfad \"") + QString::fromStdString(longPath) +
                   Spelt("« ist 256 Bytes lang; erlaubt sind höchstens 255 Bytes.",
                         "\" ist 256 Bytes lang; erlaubt sind hoechstens 255 Bytes.");
    }
    void refusalsOfTheSelection() {
        QFETCH(std::vector<std::string>, files);
        QFETCH(QString, shown);
        AnswerDialogWith(files);
        const testsupport::ShownError box = CatchErrorBox([] { Click(Form1->Button2); });
        QVERIFY(box.shown);
        QCOMPARE(QString::fromStdString(box.text), shown);
    }
};

WANDELWERK_TEST_MAIN(LocaleTextsTest)
#include "LocaleTextsTest.moc"
