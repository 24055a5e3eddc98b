// The search and replace passes over real files, with the window's edit fields and status
// lines.
#include "passes/Passes.h"

#include "engine/Matching.h"
#include "engine/SearchReader.h"
#include "engine/WholeFile.h"
#include "form/Unit1.h"
#include "selection/FileNameTable.h"
#include "system/InOutError.h"
#include "tests/support/ProgramFixture.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <bitset>
#include <fcntl.h>
#include <functional>
#include <qpa/qwindowsysteminterface.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::AnswerDialogWith;
using testsupport::DuringWrites;
using testsupport::ReadBytes;
using testsupport::TempFolder;

namespace {

// stat follows symbolic links, so a link and the file it points to give the same number, just as
// two hard links to one file do.
ino_t InodeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

// The seconds are widened to 64 bits before the multiplication. The old time of 1,000,000,000 s
// becomes 10^18 ns, still below the limit of about 9.2 * 10^18.
std::int64_t ModifiedNanoseconds(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Sets the access and the modification time to 1,000,000,000 s after the epoch. A later write
// moves the modification time to the present, so a case can tell an untouched file from one
// rewritten with the same bytes.
void SetOldTime(const std::string& path) {
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    utimensat(AT_FDCWD, path.c_str(), old, 0);
}

// Runs before the real paint pump each time the search pass calls it.
std::function<void()> BeforePaint;

// init installs this as the paint pump. The hook comes first, so it sees the texts that the paint
// right after it is about to show.
void PaintWithHook() {
    if (BeforePaint) {
        BeforePaint();
    }
    Application->PaintPending();
}

// A file of size bytes that starts with head and holds only zero bytes after it.
void WriteSparse(const std::string& path, const std::string& head, std::size_t size) {
    testsupport::WriteBytes(path, head);
    // Lengthening a file with truncate makes the new part read as zero bytes without writing them,
    // so large files cost little time. A failed QCOMPARE records the failure but leaves only this
    // helper, not the case that called it.
    QCOMPARE(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// The error the one-thread reader raises for the file.
sys::InOutError ReaderErrorFor(const std::string& name) {
    try {
        FileContent content;
        ReadWholeFile(name, content);
    } catch (const sys::InOutError& error) {
        return error;
    }
    // Number 0 marks a read that succeeded. The caller checks for a number other than 0, so a file
    // that turned out to be readable fails the case instead of serving as the expected error.
    return sys::InOutError(sys::InOutErrorKind::Other, 0, "read without error");
}

// Counts the events of one type that reach any object.
class EventCounter : public QObject {
public:
    // A filter on the application object sees an event before its receiver does, whichever object
    // of the window thread that is. The destructor takes it off again, so counting ends with the
    // scope of the case.
    explicit EventCounter(QEvent::Type type) : type_(type) { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) {
            ++count;
        }
        // Returning false lets the event go on to its receiver; the counter watches and swallows
        // nothing.
        return false;
    }

private:
    QEvent::Type type_;
};

// Records the progress line's text each time the line is painted.
class PaintRecorder : public QObject {
public:
    // Records real paint events of the one widget, not calls of the pump, so a text found here was
    // due to be drawn on the screen.
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<std::string> texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The filter runs before the widget handles the event, so this is the text about to be
            // painted. It is read from Memo2 whatever widget was given, so the recorder fits only
            // that widget.
            texts.push_back(Form1->Memo2->Text());
        }
        return false;
    }
};

} // namespace

// Runs the search and the replace pass on files in a temporary folder and checks the bytes on
// disk, the found-file table, the counts and the two status lines. The dialog's answer is set
// beforehand, and hooks called during writes and before paints let a case look at the window, or
// change a file, in the middle of a pass. The form, the table and the folder are shared by the
// cases, so init puts back the hooks and fields, and the cases use file names of their own.
class PassesTest : public QObject {
    Q_OBJECT

private:
    TempFolder dir_;
    // The texts the progress line had during writes, in order, with repeats in a row kept once.
    std::vector<std::string> progressAtWrites_;

    // Has to be called before the pass starts. One file can reach the hook more than once, so a
    // text equal to the last one is dropped and the list shows the order of the files, not the
    // number of writes.
    void RecordProgressAtWrites() {
        progressAtWrites_.clear();
        DuringWrites([this] {
            const std::string text = Form1->Memo2->Text();
            if (progressAtWrites_.empty() || progressAtWrites_.back() != text) {
                progressAtWrites_.push_back(text);
            }
        });
    }

private slots:
    void initTestCase() { testsupport::EnterInputScreen(); }

    // QtTest calls this before each case and each data row. Clearing the hooks matters because
    // many of them capture locals of a case by reference, and those are gone once the case has
    // returned. The fields go back to replacing "alt" by "neu", which the cases rely on unless
    // they set their own.
    void init() {
        DuringWrites({});
        BeforePaint = {};
        SetPaintPump(&PaintWithHook);
        Form1->edit2->SetText("alt");
        Form1->Edit3->SetText("neu");
    }

    void cancelledDialogFindsNothingAndTouchesNothing() {
        const std::string a = dir_.Write("abbruch.txt", "alt");
        SetOldTime(a);
        testsupport::CancelDialog();
        // Starts at -1 so that the 0 below must have been written by the pass and cannot be left
        // over from here.
        int found = -1;
        RunSearchPass(found);
        QCOMPARE(found, 0);
        QCOMPARE(Form1->Memo1->Text(), std::string("es wurden 0 dateien gefunden"));
        int count = -1;
        RunReplacePass(count);
        QCOMPARE(count, 0);
        QCOMPARE(Form1->Memo1->Text(), std::string("Es wurden 0 dateien überarbeitet"));
        QVERIFY(!Form1->Memo2->Visible());
        QCOMPARE(ModifiedNanoseconds(a), std::int64_t{1'000'000'000} * 1'000'000'000);
    }

    void filesThatAreNotFoundAreNotRewritten_data() {
        QTest::addColumn<std::string>("fragment");
        QTest::addColumn<std::string>("content");
        QTest::newRow("empty search field") << std::string() << std::string("alt alt");
        // The length is given because a string built from the bare literal would end at the zero
        // byte and lose the fragment behind it: 3 + 1 + 3 = 7 bytes.
        QTest::newRow("only after the first zero byte")
            << std::string("alt") << std::string("neu\0alt", 7);
        QTest::newRow("other letter case") << std::string("alt") << std::string("ALT Alt");
    }
    void filesThatAreNotFoundAreNotRewritten() {
        QFETCH(std::string, fragment);
        QFETCH(std::string, content);
        const std::string a = dir_.Write("nicht.txt", content);
        // Comparing the bytes alone would miss a file that was written back unchanged; the old
        // modification time shows that too.
        SetOldTime(a);
        Form1->edit2->SetText(fragment);
        AnswerDialogWith({a});
        int count = -1;
        RunReplacePass(count);
        QCOMPARE(count, 0);
        QCOMPARE(ReadBytes(a), content);
        QCOMPARE(ModifiedNanoseconds(a), std::int64_t{1'000'000'000} * 1'000'000'000);
    }

    void foundFilesAreRewrittenInTheirOrder() {
        const std::string a = dir_.Write("1.txt", "nichts");
        const std::string b = dir_.Write("2.txt", "b alt");
        const std::string c = dir_.Write("3.txt", "c alt alt");
        AnswerDialogWith({a, b, c});
        RecordProgressAtWrites();
        std::vector<std::string> summaries;
        // Records the summary line along with the progress line, dropping repeats of the latter as
        // RecordProgressAtWrites does.
        DuringWrites([&] {
            summaries.push_back(Form1->Memo1->Text());
            if (progressAtWrites_.empty() || progressAtWrites_.back() != Form1->Memo2->Text()) {
                progressAtWrites_.push_back(Form1->Memo2->Text());
            }
        });
        int count = 0;
        RunReplacePass(count);

        QCOMPARE(count, 2);
        // The table counts from 1 and holds only files with the fragment: 1.txt has none, so 2.txt
        // takes the first place.
        QCOMPARE(NameAt(FoundFiles, 1), b);
        QCOMPARE(NameAt(FoundFiles, 2), c);
        QCOMPARE(progressAtWrites_,
                 (std::vector<std::string>{"überarbeite " + b, "überarbeite " + c}));
        // The replace pass searches first and then rewrites. While it writes, the summary still
        // reports the search; the count of rewritten files replaces it only at the end.
        for (const std::string& summary : summaries) {
            QCOMPARE(summary, std::string("es wurden 2 dateien gefunden"));
        }
        QCOMPARE(ReadBytes(a), std::string("nichts"));
        QCOMPARE(ReadBytes(b), std::string("b neu"));
        QCOMPARE(ReadBytes(c), std::string("c neu neu"));
        QCOMPARE(Form1->Memo1->Text(), std::string("Es wurden 2 dateien überarbeitet"));
        QVERIFY(!Form1->Memo2->Visible());
    }

    void replacementEqualToFragmentStillRewrites() {
        const std::string a = dir_.Write("gleich.txt", "alt und alt");
        SetOldTime(a);
        Form1->Edit3->SetText("alt");
        AnswerDialogWith({a});
        int count = 0;
        RunReplacePass(count);
        QCOMPARE(count, 1);
        QCOMPARE(ReadBytes(a), std::string("alt und alt"));
        // The content is the same before and after, so only the modification time proves that the
        // file was written.
        QVERIFY(ModifiedNanoseconds(a) != std::int64_t{1'000'000'000} * 1'000'000'000);
        QCOMPARE(Form1->Memo1->Text(), std::string("Es wurden 1 dateien überarbeitet"));
    }

    void longNameIsCutOnTheProgressLineOnly() {
        const std::string folder = dir_.Path() + "/" + std::string(100, 'o');
        mkdir(folder.c_str(), 0755);
        std::string name = folder + "/";
        // Fills the name up to 250 bytes before the ending. The subtraction is unsigned, so the
        // folder's path has to stay below 250 bytes, which leaves at most 148 for the temporary
        // folder itself.
        name += std::string(250 - name.size(), 'n') + ".txt"; // 254 bytes in all
        // The prefix on the progress line has 12 characters, so a name of more than 243 bytes
        // takes the line past 255: 12 + 244 = 256. The upper bound keeps the name within what a
        // table entry may hold.
        QVERIFY(name.size() > 243 && name.size() <= MaxEntryLength);
        testsupport::WriteBytes(name, "alt");
        AnswerDialogWith({name});
        RecordProgressAtWrites();
        int count = 0;
        RunReplacePass(count);
        QCOMPARE(count, 1);
        QCOMPARE(progressAtWrites_.size(), std::size_t{1});
        // Only the shown line loses its end; the file is still opened under its full name, as the
        // replaced content proves.
        QCOMPARE(progressAtWrites_[0], ("überarbeite " + name).substr(0, 255));
        QCOMPARE(ReadBytes(name), std::string("neu"));
    }

    void readOnlyFileEndsEvenASearchPass() {
        const std::string a = dir_.Write("vorher.txt", "alt");
        const std::string locked = dir_.Write("schreibgeschuetzt.txt", "alt");
        const std::string after = dir_.Write("nachher.txt", "alt");
        // The superuser may write to a file whatever its mode, so this case needs to run as an
        // ordinary user.
        chmod(locked.c_str(), 0444);
        Form1->Memo1->SetText("Bericht davor");
        AnswerDialogWith({a, locked, after});
        int found = 0;
        try {
            RunSearchPass(found);
            QFAIL("the read-only file was searched");
        } catch (const sys::InOutError& error) {
            QCOMPARE(error.Kind(), sys::InOutErrorKind::AccessDenied);
        }
        // The count is passed by reference and keeps its value when the pass throws: the first
        // file was counted, and the third, which holds the fragment too, was not.
        QCOMPARE(found, 1);
        QCOMPARE(NameAt(FoundFiles, 1), a);
        QCOMPARE(Form1->Memo1->Text(), std::string("Bericht davor"));
        // The line names a file while the pass waits for it: the one that ended the pass.
        QCOMPARE(Form1->Memo2->Text(), "durchsuche: " + locked);
    }

    // Twelve files, every second one holding the fragment; one of them cannot be read while
    // the files after it are being read ahead.
    void failingFileEndsTheSearchAsOneThreadWould_data() {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"vanished", "read-only", "directory"}) {
            // The first file, the last one, and one in the middle. Of these only file 0 has an
            // even number and would have held the fragment.
            for (const int failing : {0, 5, 11}) {
                // Not addRow("%s …"): GCC 12 at -O3 takes kind for a null argument there.
                QTest::newRow((std::string(kind) + " file " + std::to_string(failing)).c_str())
                    << failing << QString(kind);
            }
        }
    }
    void failingFileEndsTheSearchAsOneThreadWould() {
        QFETCH(int, failing);
        QFETCH(QString, kind);
        // A folder for each row, so that a file left by one row cannot stand where another row
        // needs it to be missing or a directory.
        const std::string folder =
            dir_.Path() + "/" + kind.toStdString() + "-" + std::to_string(failing);
        mkdir(folder.c_str(), 0755);
        std::vector<std::string> names;
        for (int i = 0; i < 12; ++i) {
            names.push_back(folder + "/f" + std::to_string(i) + ".txt");
            const bool holds = i % 2 == 0;
            // 8 MiB each, mostly holes, so that the pass reads ahead on threads.
            if (i != failing || kind == "read-only") {
                WriteSparse(names.back(), holds ? "alt" : "neu", std::size_t{8} << 20);
            }
        }
        if (kind == "read-only") {
            chmod(names[failing].c_str(), 0444);
        }
        if (kind == "directory") {
            mkdir(names[failing].c_str(), 0755);
        }
        // Taken from the simple reader before the pass runs, so the kind, number and message
        // expected are those of this very file on this system, not values written down here.
        const sys::InOutError expected = ReaderErrorFor(names[failing]);
        QVERIFY(expected.Number() != 0);

        for (int k = 1; k <= 12; ++k) {
            // Marks the twelve places with a text that is no file name, so that an entry stored
            // for a file after the failing one would show up below.
            StoreName(FoundFiles, k, "frei");
        }
        Form1->Memo1->SetText("Bericht davor");
        Form1->Memo2->SetText("Fortschritt davor");
        std::vector<std::string> progress;
        BeforePaint = [&] {
            if (progress.empty() || progress.back() != Form1->Memo2->Text()) {
                progress.push_back(Form1->Memo2->Text());
            }
        };
        AnswerDialogWith(names);
        int found = -1;
        try {
            RunSearchPass(found);
            QFAIL("the pass read every file");
        } catch (const sys::InOutError& error) {
            QCOMPARE(error.Kind(), expected.Kind());
            QCOMPARE(error.Number(), expected.Number());
            QCOMPARE(std::string(error.what()), std::string(expected.what()));
        }

        // Each file is on the line from when the pass waits for it; the failing one is seen
        // painted only when the pass had to wait for it.
        std::vector<std::string> expectedProgress;
        for (int i = 0; i < failing; ++i) {
            expectedProgress.push_back("durchsuche: " + names[i]);
        }
        // A paint that comes before the pass has changed the line still shows the old text, which
        // says nothing about the order of the files.
        if (!progress.empty() && progress.front() == "Fortschritt davor") {
            progress.erase(progress.begin());
        }
        if (!progress.empty() && progress.back() == "durchsuche: " + names[failing]) {
            progress.pop_back();
        }
        QCOMPARE(progress, expectedProgress);
        // Even-numbered files hold the fragment, so those before the failing one are counted. With
        // file 5 failing these are 0, 2 and 4: (5 + 1) / 2 = 3. File 0 failing gives 0, file 11
        // gives 6.
        QCOMPARE(found, (failing + 1) / 2);
        for (int k = 1; k <= 12; ++k) {
            // Entry k is the k-th even-numbered file, so entry 3 is names[4]. Places after the
            // last find must still hold the marker, even where a later file had been read ahead.
            QCOMPARE(NameAt(FoundFiles, k), k <= found ? names[2 * (k - 1)] : std::string("frei"));
        }
        QCOMPARE(Form1->Memo1->Text(), std::string("Bericht davor"));
        QCOMPARE(Form1->Memo2->Text(), "durchsuche: " + names[failing]);
    }

    // An occurrence that spans the end of the first 50,000-byte read, with lead bytes right
    // before it: an odd run makes it begin on a trail byte.
    void occurrenceAcrossAReadBlockEnd_data() {
        QTest::addColumn<bool>("doubleByte");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("leadBytes");
        QTest::addColumn<bool>("found");
        QTest::newRow("single-byte, a|lt") << false << 1 << 0 << true;
        QTest::newRow("single-byte, al|t") << false << 2 << 0 << true;
        QTest::newRow("single-byte, a lead byte before") << false << 2 << 1 << true;
        QTest::newRow("double-byte, a|lt") << true << 1 << 0 << true;
        // The lead byte and the "a" form one character, so no "alt" begins there. With two lead
        // bytes these pair up with each other and the "a" stands alone again; with three, the
        // third takes the "a".
        QTest::newRow("double-byte, one lead byte before") << true << 1 << 1 << false;
        QTest::newRow("double-byte, two lead bytes before") << true << 2 << 2 << true;
        QTest::newRow("double-byte, lead bytes before the cut") << true << 2 << 3 << false;
    }
    void occurrenceAcrossAReadBlockEnd() {
        QFETCH(bool, doubleByte);
        QFETCH(int, cut);
        QFETCH(int, leadBytes);
        QFETCH(bool, found);
        // Both settings are global and other cases depend on them, so they are kept here and put
        // back after the pass.
        const bool savedMode = DoubleByteMode;
        const std::bitset<256> savedSet = LeadByteSet;
        DoubleByteMode = doubleByte;
        LeadByteSet = doubleByte ? std::bitset<256>().set(0x81) : std::bitset<256>();
        // With a cut of 1 the fragment starts at 49,999: the "a" is the last byte of the first
        // block and "lt" opens the second. With a cut of 2 the first block ends in "al".
        const std::size_t at = ReadBlockSize - static_cast<std::size_t>(cut);
        std::string content(2 * ReadBlockSize + 7, 'x');
        content.replace(at, 3, "alt");
        // Both replacements put in as many bytes as they take out, so the fragment stays at its
        // place and the lead bytes end right before it.
        content.replace(at - static_cast<std::size_t>(leadBytes),
                        static_cast<std::size_t>(leadBytes),
                        std::string(static_cast<std::size_t>(leadBytes), '\x81'));
        const std::string name = dir_.Write("naht.txt", content);
        AnswerDialogWith({name});
        int count = -1;
        RunSearchPass(count);
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed mode to the cases after it.
        DoubleByteMode = savedMode;
        LeadByteSet = savedSet;
        QCOMPARE(count, found ? 1 : 0);
    }

    // While a large file is read, the window is painted, with the progress line naming that
    // file; a key pressed meanwhile waits for the message loop.
    void windowIsPaintedButTakesNoInputWhileALargeFileIsRead() {
        const std::string small = dir_.Write("klein.txt", "nichts");
        const std::string large = dir_.Path() + "/gross.bin";
        const int fd = open(large.c_str(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(ftruncate(fd, off_t{1} << 30), 0); // 1 GiB of holes: read, never written
        close(fd);
        // The platform's key events go to the native window, which a widget has only once it has
        // been created.
        QWindow* window = Form1->edit2->Widget()->window()->windowHandle();
        QVERIFY(window != nullptr);
        PaintRecorder painted(Form1->Memo2->Widget());
        EventCounter keys(QEvent::KeyPress);
        bool pressed = false;
        int pumps = 0;
        BeforePaint = [&] {
            ++pumps;
            // Waits until the line names the large file, so that the key falls into the long read
            // and not into that of the small file. The flag sends it once, however often the pump
            // runs.
            if (!pressed && Form1->Memo2->Text() == "durchsuche: " + large) {
                pressed = true;
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyPress,
                                                                  Qt::Key_Q, Qt::NoModifier, "q");
            }
        };
        AnswerDialogWith({small, large});
        int count = -1;
        RunSearchPass(count);
        QCOMPARE(count, 0);
        QVERIFY(pressed);
        QVERIFY2(pumps > 2, "the window thread did not paint while it waited for the read");
        QVERIFY(std::find(painted.texts.begin(), painted.texts.end(), "durchsuche: " + large) !=
                painted.texts.end());
        // Checked right after the pass, before the message loop runs again: the key is still
        // queued, since painting during the read let no input through.
        QCOMPARE(keys.count, 0);
        // This wait runs the message loop, which now delivers the key. It proves that the key was
        // held back and not lost.
        QTRY_VERIFY_WITH_TIMEOUT(keys.count > 0,
                                 testsupport::EventWaitMilliseconds); // handled afterwards
        unlink(large.c_str());
    }

    void fileRemovedBeforeItsRewriteEndsThePass() {
        const std::string a = dir_.Write("r1.txt", "alt");
        const std::string b = dir_.Write("r2.txt", "alt");
        const std::string c = dir_.Write("r3.txt", "alt");
        AnswerDialogWith({a, b, c});
        // The second file goes after the search has found it and while the first is being written.
        // If the hook runs again, unlink finds nothing and changes nothing.
        DuringWrites([&] { unlink(b.c_str()); });
        int count = 0;
        try {
            RunReplacePass(count);
            QFAIL("the removed file was read");
        } catch (const sys::InOutError& error) {
            QCOMPARE(error.Kind(), sys::InOutErrorKind::FileNotFound);
        }
        // The pass stops at the missing file: what was rewritten before it stays rewritten, and
        // the file after it is not touched.
        QCOMPARE(ReadBytes(a), std::string("neu"));
        QCOMPARE(ReadBytes(c), std::string("alt"));
        // The line still names the first file, as the second failed before its own rewrite was
        // announced.
        QCOMPARE(Form1->Memo2->Text(), "überarbeite " + a);
        QCOMPARE(Form1->Memo1->Text(), std::string("es wurden 3 dateien gefunden"));
    }

    void oneFileUnderTwoNamesIsRewrittenOnce_data() {
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("symbolic link") << true;
        QTest::newRow("hard link") << false;
    }
    void oneFileUnderTwoNamesIsRewrittenOnce() {
        QFETCH(bool, symbolic);
        const std::string file = dir_.Write(symbolic ? "ziel-s.txt" : "ziel-h.txt", "a");
        const std::string link = dir_.Path() + (symbolic ? "/verweis-s.txt" : "/verweis-h.txt");
        QCOMPARE(
            symbolic ? symlink(file.c_str(), link.c_str()) : ::link(file.c_str(), link.c_str()), 0);
        Form1->edit2->SetText("a");
        // The replacement contains the fragment, so a second rewrite would show: "a" becomes "aa"
        // once, but "aaaa" if the file were done again under its other name.
        Form1->Edit3->SetText("aa");
        AnswerDialogWith({file, link});
        int count = 0;
        RunReplacePass(count);
        // Both names were chosen and found, so both count, although the file behind them is
        // written once.
        QCOMPARE(count, 2);
        QCOMPARE(ReadBytes(file), std::string("aa"));
        // For the hard link this shows that the file was written in place. A new file moved over
        // one name would have a number of its own and leave the other name with the old content.
        QCOMPARE(InodeOf(file), InodeOf(link));
    }

    // While the first file is written, another program that has the second open (so that no
    // lease can be had on it) changes it, after it was read: its change survives and the user
    // is told.
    void anotherProgramsChangeSurvives_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<std::string>("survivor"); // what the second name reads afterwards
        QTest::newRow("appends a line") << QString("append") << std::string("b alt\nneue Zeile");
        QTest::newRow("saves in place") << QString("in place") << std::string("B ALT");
        QTest::newRow("saves by rename") << QString("rename") << std::string("gespeichert");
        QTest::newRow("cuts it to nothing") << QString("cut") << std::string();
        QTest::newRow("swaps the name for a link") << QString("link") << std::string("ziel");
    }
    void anotherProgramsChangeSurvives() {
        QFETCH(QString, change);
        QFETCH(std::string, survivor);
        const std::string a = dir_.Write("erste.txt", std::string(3000, '.') + "alt");
        const std::string b = dir_.Write("zweite.txt", "b alt");
        const std::string target = dir_.Write("ziel.txt", "ziel");
        // An old time makes the other program's write stand out by its time as well. The row that
        // saves in place keeps the length at 5 bytes, so the size would not tell.
        SetOldTime(b);
        const int otherProgramsHandle = open(b.c_str(), O_RDONLY);
        QVERIFY(otherProgramsHandle >= 0);
        AnswerDialogWith({a, b});
        bool changed = false;
        DuringWrites([&] {
            // The hook can run more than once while the first file is written; without the flag
            // the line would be appended again and the rename or link repeated.
            if (changed) {
                return;
            }
            changed = true;
            if (change == "append") {
                const int fd = open(b.c_str(), O_WRONLY | O_APPEND);
                QCOMPARE(write(fd, "\nneue Zeile", 11), ssize_t{11});
                close(fd);
            } else if (change == "in place") {
                // Opened without O_TRUNC, so five bytes are written over five and the length never
                // changes.
                const int fd = open(b.c_str(), O_WRONLY);
                QCOMPARE(write(fd, "B ALT", 5), ssize_t{5});
                close(fd);
            } else if (change == "rename") {
                // Puts another file under the old name, as editors do that save to a temporary
                // file first. The handle opened above still refers to the former one.
                testsupport::WriteBytes(b + ".tmp", "gespeichert");
                QCOMPARE(rename((b + ".tmp").c_str(), b.c_str()), 0);
            } else if (change == "cut") {
                QCOMPARE(truncate(b.c_str(), 0), 0);
            } else {
                QCOMPARE(unlink(b.c_str()), 0);
                // The name now leads to a file the user never chose; the check further down makes
                // sure that nothing was written through the link.
                QCOMPARE(symlink(target.c_str(), b.c_str()), 0);
            }
        });
        int count = 0;
        try {
            RunReplacePass(count);
            // QFAIL returns from the case, so the handle has to be closed before it.
            close(otherProgramsHandle);
            QFAIL("the changed file was overwritten");
        } catch (const sys::InOutError& error) {
            QCOMPARE(std::string(error.what()),
                     "Die Datei »" + b +
                         "« wurde von einem anderen Programm geändert, seit sie gelesen wurde; "
                         "sie wurde nicht überschrieben");
        }
        close(otherProgramsHandle);
        QCOMPARE(ReadBytes(a), std::string(3000, '.') + "neu");
        QCOMPARE(ReadBytes(b), survivor);
        QCOMPARE(ReadBytes(target), std::string("ziel"));
        QCOMPARE(Form1->Memo2->Text(), "überarbeite " + a);
        QCOMPARE(Form1->Memo1->Text(), std::string("es wurden 2 dateien gefunden"));
        // After the last row this name is a link to ziel.txt. Removing it keeps a later write to
        // the name from landing in the target.
        unlink(b.c_str());
    }

    // A cooperating program that holds a write lock on a file keeps it from being rewritten.
    void fileLockedByAnotherProgramIsNotRewritten() {
        const std::string a = dir_.Write("frei.txt", "alt");
        const std::string b = dir_.Write("gesperrt.txt", "alt");
        const int holder = open(b.c_str(), O_RDWR);
        // Zeroed fields make the lock start at byte 0 and reach to the end of the file, and the
        // zero l_pid is required for this kind of lock.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        // The lock belongs to the open file description, not to the process. An ordinary F_SETLK
        // lock would not stand in the way of the pass, because both run in the same process.
        QCOMPARE(fcntl(holder, F_OFD_SETLK, &lock), 0);
        AnswerDialogWith({a, b});
        int count = 0;
        try {
            RunReplacePass(count);
            QFAIL("the locked file was rewritten");
        } catch (const sys::InOutError& error) {
            QCOMPARE(std::string(error.what()),
                     "Die Datei »" + b +
                         "« wird gerade von einem anderen Programm bearbeitet; sie wurde nicht "
                         "überschrieben");
        }
        close(holder);
        QCOMPARE(ReadBytes(a), std::string("neu"));
        QCOMPARE(ReadBytes(b), std::string("alt"));
        QCOMPARE(Form1->Memo2->Text(), "überarbeite " + a);
    }

    // Keys reach the window as the platform delivers them, queued while the first file is
    // written: the writer's pump hands them to the focused field, and the fragment typed
    // there applies from the next file on.
    void fragmentTypedDuringTheRewriteAppliesFromTheNextFile() {
        const std::string a = dir_.Write("t1.txt", std::string(3000, '.') + "alt X");
        const std::string b = dir_.Write("t2.txt", "alt X");
        QWidget* field = Form1->edit2->Widget();
        field->window()->activateWindow();
        // Keys go to the focused field only in an active window, so the case waits for that before
        // it sets the focus.
        QVERIFY(QTest::qWaitForWindowActive(field->window(), testsupport::EventWaitMilliseconds));
        field->setFocus(Qt::OtherFocusReason);
        QWindow* window = field->window()->windowHandle();
        auto key = [window](Qt::Key code, const QString& text) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(window, type, code,
                                                                  Qt::NoModifier, text);
            }
        };
        bool typed = false;
        DuringWrites([&] {
            if (!typed) {
                typed = true;
                // The field holds "alt" from init: End puts the cursor behind it, three backspaces
                // empty it, and the X becomes the new fragment.
                key(Qt::Key_End, {});
                for (int i = 0; i < 3; ++i) {
                    key(Qt::Key_Backspace, {});
                }
                key(Qt::Key_X, "X");
            }
        });
        AnswerDialogWith({a, b});
        int count = 0;
        RunReplacePass(count);
        QCOMPARE(Form1->edit2->Text(), std::string("X"));
        QCOMPARE(count, 2);
        // The first file had "alt" replaced and kept its X, as the keys came too late for it. The
        // second was found by "alt" but rewritten with the fragment X, so "alt X" became "alt
        // neu".
        QCOMPARE(ReadBytes(a), std::string(3000, '.') + "neu X");
        QCOMPARE(ReadBytes(b), std::string("alt neu"));
    }
};

WANDELWERK_TEST_MAIN(PassesTest)
#include "PassesTest.moc"
