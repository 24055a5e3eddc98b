// The file-open dialog, driven through Qt's own dialog widget.

#include "toolkit/OpenDialog.h"

#include "ToolkitTest.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

// Drives the real modal dialog: Show installs a callback for the modal widget, calls Execute, and
// the callback types a name or cancels through the dialog's child widgets. After Execute has
// returned, the tests compare the Files and FileName that TOpenDialog reports, or values the
// callback stored while the dialog was up. Files for all showings are created once, in
// initTestCase. The last test answers through a scripted hook instead of a dialog.
const std::string Filter = "html-dateien|*.htm|textdateien|*.txt|alle dateien|*.*";
// Mixed case, a longer extension, no extension and a second extension after .htm: each name probes
// a different rule of the pattern matching.
const QStringList FileNames = {"a.HTM", "b.html", "c.txt", "D.TXT", "README", "e.htm.bak"};

// The names the dialog's list shows, sorted, once its worker thread has loaded them: as
// soon as they are the expected ones, or what they are after a few seconds (a refilter can
// arrive after the first rows).
QStringList ListedNames(QFileDialog* dialog, const QStringList& expected = {}) {
    // Found by the object name Qt gives the list in its own widget dialog; a native dialog has no
    // such child.
    auto* view = dialog->findChild<QListView*>("listView");
    if (view == nullptr) {
        return {};
    }
    QStringList names;
    const auto read = [&] {
        names.clear();
        // The model is a tree of folders, so only the rows under the view's root are the folder
        // shown.
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        // This sort is case-sensitive and puts capitals first ("D.TXT" before "a.HTM"), so
        // expected lists must be written in that order.
        names.sort();
        return expected.isEmpty() ? !names.isEmpty() : names == expected;
    };
    (void)QTest::qWaitFor(read, testsupport::EventWaitMilliseconds);
    return names;
}

// Return in the name field confirms the dialog. Several names are typed in one string, each in
// double quotes.
void Choose(QFileDialog* dialog, const QString& typed) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    name->setText(typed);
    QTest::keyClick(name, Qt::Key_Return);
}

void Cancel(QFileDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    buttons->button(QDialogButtonBox::Cancel)->click();
}

} // namespace

class OpenDialogTest : public QObject {
    Q_OBJECT

    testsupport::TempFolder folder_;
    // Set in initTestCase, which Qt Test runs before the test functions.
    QDir dir_;

    // Encodes the path as file names are encoded on this system, the inverse of the decodeName in
    // initTestCase.
    std::string PathOf(const QString& name) const {
        return QFile::encodeName(dir_.absoluteFilePath(name)).toStdString();
    }

    // Shows the dialog, and once it is up moves to the test folder and runs act.
    bool Show(TOpenDialog& dialog, const std::function<void(QFileDialog*)>& act) {
        bool sawDialog = false;
        ModalScript script([&](QWidget* modal) {
            auto* fileDialog = qobject_cast<QFileDialog*>(modal);
            // Another modal widget is left alone; sawDialog then stays false and the check below
            // fails the test.
            if (fileDialog == nullptr) {
                return;
            }
            sawDialog = true;
            if (fileDialog->directory() != dir_) {
                fileDialog->setDirectory(dir_);
            }
            // act has to close the dialog, by Choose or Cancel, because Execute waits for that.
            act(fileDialog);
        });
        const bool confirmed = dialog.Execute();
        if (!sawDialog || script.TimedOut()) {
            // qFail records the failure without leaving the function, where the QFAIL macro's bare
            // return would not compile in one that returns bool.
            QTest::qFail("the dialog did not show or was left open", __FILE__, __LINE__);
        }
        return confirmed;
    }

    static void SetUp(TOpenDialog& dialog) {
        dialog.SetTitle("zu durchsuchende Dateien auswählen:");
        dialog.SetOptions({ofAllowMultiSelect, ofFileMustExist});
        dialog.SetFilter(Filter);
        // Filters count from 1, so this is the html entry.
        dialog.SetFilterIndex(1);
    }

private slots:
    void initTestCase() {
        dir_ = QDir(QFile::decodeName(folder_.Path().c_str()));
        for (const QString& name : FileNames) {
            QFile file(dir_.absoluteFilePath(name));
            // Opening for writing is enough to create the file, which stays empty.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void oneFile() {
        TOpenDialog dialog;
        SetUp(dialog);
        QString title;
        QVERIFY(Show(dialog, [&](QFileDialog* shown) {
            title = shown->windowTitle();
            // The html filter is active and hides c.txt, yet the typed name is accepted.
            Choose(shown, "c.txt");
        }));
        QCOMPARE(title, QString::fromUtf8("zu durchsuchende Dateien auswählen:"));
        QCOMPARE(dialog.Files(), std::vector<std::string>{PathOf("c.txt")});
        QCOMPARE(dialog.FileName(), PathOf("c.txt"));
    }

    // The list loads first, so Qt's own selection of the typed names is in play.
    void twoFilesInTheDialogsOrder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("chosen");
        // Typed against alphabetical order, so a sorted result would fail.
        QTest::newRow("both listed") << "\"b.html\" \"a.HTM\"" << QStringList{"b.html", "a.HTM"};
        QTest::newRow("one hidden by the filter")
            << "\"c.txt\" \"a.HTM\"" << QStringList{"c.txt", "a.HTM"};
    }
    void twoFilesInTheDialogsOrder() {
        QFETCH(QString, typed);
        QFETCH(QStringList, chosen);
        TOpenDialog dialog;
        SetUp(dialog);
        QVERIFY(Show(dialog, [&](QFileDialog* shown) {
            // Called only for its wait; the names are not needed.
            ListedNames(shown);
            Choose(shown, typed);
        }));
        std::vector<std::string> expected;
        for (const QString& name : chosen) {
            expected.push_back(PathOf(name));
        }
        QCOMPARE(dialog.Files(), expected);
        QCOMPARE(dialog.FileName(), expected.front());
    }

    void cancelLeavesNoFilesAndKeepsTheFileName() {
        TOpenDialog dialog;
        SetUp(dialog);
        QVERIFY(Show(dialog, [](QFileDialog* shown) { Choose(shown, "b.html"); }));
        QCOMPARE(dialog.Files().size(), std::size_t{1});
        // The same dialog object is shown again, so the file from the first showing has to vanish
        // from Files but remain in FileName.
        QVERIFY(!Show(dialog, Cancel));
        QVERIFY(dialog.Files().empty());
        QCOMPARE(dialog.FileName(), PathOf("b.html"));
    }

    void nextShowingOpensAtTheLastChoice() {
        TOpenDialog dialog;
        SetUp(dialog);
        QVERIFY(Show(dialog, [](QFileDialog* shown) { Choose(shown, "\"D.TXT\" \"c.txt\""); }));
        QString folder, preselected;
        // Show is not used here, since it would move the dialog to the test folder and hide where
        // it opened by itself.
        ModalScript script([&](QWidget* modal) {
            auto* shown = qobject_cast<QFileDialog*>(modal);
            folder = shown->directory().absolutePath();
            preselected = shown->findChild<QLineEdit*>("fileNameEdit")->text();
            Cancel(shown);
        });
        QVERIFY(!dialog.Execute());
        QVERIFY(script.Acted());
        QCOMPARE(folder, dir_.absolutePath());
        // The first of the two names chosen, without its folder.
        QCOMPARE(preselected, QString("D.TXT"));
    }

    void filterPreselectedAtEveryShowing() {
        TOpenDialog dialog;
        SetUp(dialog);
        QString first, second;
        QVERIFY(Show(dialog, [&](QFileDialog* shown) {
            first = shown->selectedNameFilter();
            // This list counts from 0: at(2) is "alle dateien", the entry SetFilterIndex calls 3.
            shown->selectNameFilter(shown->nameFilters().at(2));
            Choose(shown, "README");
        }));
        // Sets the index to 1 again, which must win over the filter picked by hand in the first
        // showing.
        SetUp(dialog);
        QVERIFY(!Show(dialog, [&](QFileDialog* shown) {
            second = shown->selectedNameFilter();
            Cancel(shown);
        }));
        QVERIFY2(first.startsWith("html-dateien"), qPrintable(first));
        QVERIFY2(second.startsWith("html-dateien"), qPrintable(second));
        dialog.SetFilterIndex(2);
        QString third;
        QVERIFY(!Show(dialog, [&](QFileDialog* shown) {
            third = shown->selectedNameFilter();
            Cancel(shown);
        }));
        QVERIFY2(third.startsWith("textdateien"), qPrintable(third));
    }

    void patternsListAsOnWindows_data() {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QStringList>("listed");
        // "*.htm" also takes b.html and ignores case, but not e.htm.bak, where .htm is not the
        // last extension.
        QTest::newRow("*.htm") << 1 << QStringList{"a.HTM", "b.html"};
        QTest::newRow("*.txt") << 2 << QStringList{"D.TXT", "c.txt"};
        // "*.*" takes README too, although it has no dot.
        QTest::newRow("*.*") << 3 << QStringList{"D.TXT",  "README", "a.HTM",
                                                 "b.html", "c.txt",  "e.htm.bak"};
    }
    void patternsListAsOnWindows() {
        QFETCH(int, filterIndex);
        QFETCH(QStringList, listed);
        TOpenDialog dialog;
        SetUp(dialog);
        dialog.SetFilterIndex(filterIndex);
        QStringList names;
        QVERIFY(!Show(dialog, [&](QFileDialog* shown) {
            // Passing the expected names keeps the wait going past rows listed before the filter
            // took effect.
            names = ListedNames(shown, listed);
            Cancel(shown);
        }));
        QCOMPARE(names, listed);
    }

    void speaksGerman() {
        TOpenDialog dialog;
        SetUp(dialog);
        QStringList texts;
        QVERIFY(!Show(dialog, [&](QFileDialog* shown) {
            for (QPushButton* button : shown->findChildren<QPushButton*>()) {
                texts << button->text();
            }
            Cancel(shown);
        }));
        QVERIFY2(texts.contains("Abbrechen"), qPrintable(texts.join('|')));
        // The ampersand marks the shortcut letter and is part of the button's text.
        QVERIFY2(texts.contains(QString::fromUtf8("&Öffnen")), qPrintable(texts.join('|')));
    }

    void readOnlyBoxAndSizing_data() {
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<bool>("readOnlyBox");
        QTest::addColumn<bool>("resizable");
        QTest::newRow("default options") << true << false << true;
        QTest::newRow("options replaced") << false << true << false;
    }
    void readOnlyBoxAndSizing() {
        QFETCH(bool, defaults);
        QFETCH(bool, readOnlyBox);
        QFETCH(bool, resizable);
        TOpenDialog dialog;
        // SetUp is not called, as it would replace the default options this test needs in its
        // first row.
        dialog.SetFilter(Filter);
        if (!defaults) {
            dialog.SetOptions({ofAllowMultiSelect, ofFileMustExist});
        }
        QCheckBox* box = nullptr;
        // Starts as true, so the check below passes only if an unticked box was really read.
        bool checked = true;
        bool canResize = false;
        QVERIFY(!Show(dialog, [&](QFileDialog* shown) {
            box = shown->findChild<QCheckBox*>("readOnlyCheckBox");
            if (box != nullptr) {
                checked = box->isChecked();
            }
            // A window of fixed size has equal minimum and maximum sizes.
            canResize = shown->minimumSize() != shown->maximumSize();
            Cancel(shown);
        }));
        // Only compared with null: the box belongs to the dialog and may be gone by now.
        QCOMPARE(box != nullptr, readOnlyBox);
        if (readOnlyBox) {
            QVERIFY(!checked);
        }
        QCOMPARE(canResize, resizable);
    }

    void scriptedAnswer() {
        TOpenDialog dialog;
        SetUp(dialog);
        std::string seenTitle;
        TOpenDialog::SetScriptedAnswer(
            [&](const TOpenDialog& asked) -> std::optional<std::vector<std::string>> {
                seenTitle = asked.Title();
                // These paths are not created by the test; the answer is taken as it stands, even
                // with ofFileMustExist set.
                return std::vector<std::string>{"/x/eins.txt", "/x/zwei.txt"};
            });
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.Files().size(), std::size_t{2});
        QCOMPARE(dialog.FileName(), std::string("/x/eins.txt"));
        QCOMPARE(seenTitle, dialog.Title());
        // No value stands for a cancelled dialog: Files is emptied and FileName keeps the earlier
        // choice.
        TOpenDialog::SetScriptedAnswer([](const TOpenDialog&) { return std::nullopt; });
        QVERIFY(!dialog.Execute());
        QVERIFY(dialog.Files().empty());
        QCOMPARE(dialog.FileName(), std::string("/x/eins.txt"));
        // The hook is static and outlives this dialog, so it is reset for later showings.
        TOpenDialog::SetScriptedAnswer({});
    }
};

TOOLKIT_TEST_MAIN(OpenDialogTest)

#include "OpenDialogTest.moc"
