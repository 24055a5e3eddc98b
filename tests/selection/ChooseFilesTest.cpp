// Choosing files through the real dialog widget, into the name table.
#include "selection/ChooseFiles.h"

#include "form/Unit1.h"
#include "selection/FileNameTable.h"
#include "system/InOutError.h"
#include "tests/support/ProgramFixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <sys/stat.h>

using testsupport::OnDialog;
using testsupport::TempFolder;
using testsupport::TypeNamesAndConfirm;

namespace {

// Wraps each name in double quotes followed by a blank, the form the dialog's name box takes for
// several files: a.htm and b.htm become "a.htm" "b.htm" with a blank at the end. Names are not
// escaped, so they must not contain a quote themselves.
std::string Quoted(const std::vector<std::string>& names) {
    std::string typed;
    for (const std::string& name : names) {
        typed += "\"" + name + "\" ";
    }
    return typed;
}

// Numbering starts at 0, so stem zwei with n = 2 creates zwei0.htm and zwei1.htm, one byte each.
// The bare names come back in that order. Table entries count from 1, so entry i belongs to
// names[i - 1].
std::vector<std::string> MakeFiles(const TempFolder& dir, const std::string& stem, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(stem + std::to_string(i) + ".htm");
        dir.Write(names.back(), "x");
    }
    return names;
}

// Chooses names (bare, in folder) through the dialog; returns the count.
int Choose(const std::string& folder, const std::vector<std::string>& names) {
    // The lambda borrows folder and names by reference. That holds because the script is a local
    // that dies when Choose returns, before the caller's strings can go.
    auto script = OnDialog([&](QFileDialog* dialog) {
        TypeNamesAndConfirm(dialog, folder, names.size() == 1 ? names[0] : Quoted(names));
    });
    // -1 cannot be a number of files, so a ChooseFiles that left count alone would fail the
    // caller's comparison.
    int count = -1;
    ChooseFiles(count);
    return count;
}

} // namespace

class ChooseFilesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row. An empty answer takes back
    // any scripted one, so that the real dialog opens and the scripts from OnDialog have a window
    // to act on.
    void init() { TOpenDialog::SetScriptedAnswer({}); }

    void chosenFilesLandInTheTable_data() {
        QTest::addColumn<int>("files");
        QTest::newRow("one file") << 1;
        QTest::newRow("two files") << 2;
        QTest::newRow("all 250") << 250;
    }
    void chosenFilesLandInTheTable() {
        QFETCH(int, files);
        TempFolder dir;
        const std::vector<std::string> names = MakeFiles(dir, "datei", files);
        QCOMPARE(Choose(dir.Path(), names), files);
        for (int i = 1; i <= files; ++i) {
            // Checks the order as well as the names: with 250 files, entry 1 must be datei0.htm
            // and entry 250 datei249.htm, each with its full path.
            QCOMPARE(NameAt(SelectedFiles, i), dir.Path() + "/" + names[std::size_t(i - 1)]);
        }
    }

    // A shorter second choice overwrites entries 1 and 2 and leaves 3 to 5 as they were. The
    // returned count, not the table, therefore tells how many entries belong to the latest choice.
    void laterEntriesKeepTheOlderNames() {
        TempFolder dir;
        const std::vector<std::string> five = MakeFiles(dir, "fuenf", 5);
        QCOMPARE(Choose(dir.Path(), five), 5);
        const std::vector<std::string> two = MakeFiles(dir, "zwei", 2);
        QCOMPARE(Choose(dir.Path(), two), 2);
        QCOMPARE(NameAt(SelectedFiles, 1), dir.Path() + "/zwei0.htm");
        QCOMPARE(NameAt(SelectedFiles, 2), dir.Path() + "/zwei1.htm");
        for (int i = 3; i <= 5; ++i) {
            QCOMPARE(NameAt(SelectedFiles, i), dir.Path() + "/" + five[std::size_t(i - 1)]);
        }
    }

    void cancelLeavesTheTable() {
        TempFolder dir;
        const std::vector<std::string> names = MakeFiles(dir, "bleibt", 3);
        QCOMPARE(Choose(dir.Path(), names), 3);
        // Armed after Choose has returned, when its script is gone. Two living scripts would both
        // poll for the same dialog.
        auto script = OnDialog([](QFileDialog* dialog) { dialog->reject(); });
        int count = -1;
        ChooseFiles(count);
        // Cancelling has to set count to 0, not just leave it: it went in as -1.
        QCOMPARE(count, 0);
        QCOMPARE(NameAt(SelectedFiles, 3), dir.Path() + "/bleibt2.htm");
    }

    void dialogIsSetUpAnewAtEveryShowing() {
        TempFolder dir;
        dir.Write("README", "ohne Punkt");
        QString filterAtFirstShowing;
        int count = 0;
        {
            // The inner block ends the first script before the second is armed, so the second
            // showing is handled by its own script alone.
            auto firstShowing = OnDialog([&](QFileDialog* dialog) {
                filterAtFirstShowing = dialog->selectedNameFilter();
                // Moves the dialog off its first filter. If the choice were carried over, the
                // second showing would no longer start with html-dateien.
                dialog->selectNameFilter(dialog->nameFilters().last());
                TypeNamesAndConfirm(dialog, dir.Path(), "README");
            });
            ChooseFiles(count);
        }
        QCOMPARE(count, 1);
        QCOMPARE(NameAt(SelectedFiles, 1), dir.Path() + "/README");
        QVERIFY(filterAtFirstShowing.startsWith("html-dateien"));

        QString filterAtSecondShowing;
        QString title;
        auto secondShowing = OnDialog([&](QFileDialog* dialog) {
            filterAtSecondShowing = dialog->selectedNameFilter();
            title = dialog->windowTitle();
            dialog->reject();
        });
        // Changed between the two showings, so the title read below proves that properties set on
        // the component reach the next dialog.
        Form1->OpenDialog1->SetTitle("zu durchsuchende Dateien auswählen:");
        ChooseFiles(count);
        QVERIFY(filterAtSecondShowing.startsWith("html-dateien"));
        QCOMPARE(title, QString("zu durchsuchende Dateien auswählen:"));
        QVERIFY(Form1->OpenDialog1->Options() ==
                (TOpenOptions{ofAllowMultiSelect, ofFileMustExist}));
    }

    // A pathLength of 0 marks a row about the number of files; otherwise the row is about one file
    // whose full path has exactly that many bytes.
    void choicesTheTableCannotHoldAreRefused_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("pathLength");
        QTest::addColumn<bool>("refused");
        QTest::newRow("251 files") << 251 << 0 << true;
        QTest::newRow("path of 255 bytes") << 1 << 255 << false;
        QTest::newRow("path of 256 bytes") << 1 << 256 << true;
    }
    void choicesTheTableCannotHoldAreRefused() {
        QFETCH(int, files);
        QFETCH(int, pathLength);
        QFETCH(bool, refused);
        TempFolder dir;
        // A known value in entry 1 shows afterwards whether a refused choice touched the table.
        StoreName(SelectedFiles, 1, "vorher");
        std::vector<std::string> names;
        std::string folder = dir.Path();
        if (pathLength > 0) {
            folder += "/" + std::string(150, 'o');
            mkdir(folder.c_str(), 0755);
            // The 1 is the slash and the 4 is ".htm". With a folder of 170 bytes and pathLength
            // 255, rest is 80, the name has 84 bytes and the path 170 + 1 + 84 = 255. The
            // subtraction is unsigned, so the folder must stay at least 5 bytes shorter than
            // pathLength.
            const std::size_t rest = std::size_t(pathLength) - folder.size() - 1 - 4;
            names.push_back(std::string(rest, 'n') + ".htm");
            testsupport::WriteBytes(folder + "/" + names[0], "x");
        } else {
            names = MakeFiles(dir, "viele", files);
        }
        auto script = OnDialog([&](QFileDialog* dialog) {
            TypeNamesAndConfirm(dialog, folder, names.size() == 1 ? names[0] : Quoted(names));
        });
        int count = -1;
        try {
            ChooseFiles(count);
            QVERIFY(!refused);
            // The one accepted row has a single file, so 1 is the right count here.
            QCOMPARE(count, 1);
            QCOMPARE(NameAt(SelectedFiles, 1).size(), std::size_t(pathLength));
        } catch (const sys::InOutError& error) {
            QVERIFY(refused);
            QCOMPARE(count, 0);
            QCOMPARE(NameAt(SelectedFiles, 1), std::string("vorher"));
            const std::string message = error.what();
            // The message must name the limit and what broke it: 250 and 251 for too many files,
            // 255 and the folder for too long a path.
            QVERIFY(message.find(pathLength > 0 ? "255" : "250") != std::string::npos);
            QVERIFY(message.find(pathLength > 0 ? folder : "251") != std::string::npos);
        }
    }
};

WANDELWERK_TEST_MAIN(ChooseFilesTest)
#include "ChooseFilesTest.moc"
