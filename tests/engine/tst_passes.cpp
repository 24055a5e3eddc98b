// The search and replace passes over real files, with the window's edit fields and status
// lines.
#include "app/Unit1.h"
#include "engine/Passes.h"
#include "selection/FileNameTable.h"
#include "system/InOutError.h"
#include "tests/support/ProgramFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::AnswerDialogWith;
using testsupport::DuringWrites;
using testsupport::ReadBytes;
using testsupport::TempDir;

namespace {

// stat follows symbolic links, so a link yields the inode of its target. If stat fails, the zeroed
// struct gives 0.
ino_t InodeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

// Whole seconds are widened to 64 bits before the multiplication. The time from SetOldTime becomes
// 1,000,000,000 * 1,000,000,000 = 10^18, which still fits below the limit of about 9.2 * 10^18.
std::int64_t ModifiedNanoseconds(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Sets the access time (first entry) and the modification time (second) to a fixed moment long
// past. A file that is written afterwards shows another time, and one left alone still reads 10^18
// ns.
void SetOldTime(const std::string& path) {
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    utimensat(AT_FDCWD, path.c_str(), old, 0);
}

} // namespace

class tst_Passes : public QObject {
    Q_OBJECT

private:
    // Qt Test runs the slots on one object, so the folder is shared by the tests and by the rows
    // of a data-driven test; a file left by one is still there for the next.
    TempDir dir_;
    std::vector<std::string> progressAtWrites_;

    // Notes the progress line while files are being written. A text equal to the last one is
    // skipped, so however often the hook runs during one file, that file gives one entry: b, b, c
    // becomes b, c.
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

    // Qt Test calls this before each test function and each data row. The write hook has to go
    // because earlier hooks capture local variables by reference, and the fields are refilled
    // because tests change them.
    void init() {
        DuringWrites({});
        Form1->edit2->SetText("alt");
        Form1->Edit3->SetText("neu");
    }

    void cancelledDialogFindsNothingAndTouchesNothing() {
        const std::string a = dir_.Write("abbruch.txt", "alt");
        SetOldTime(a);
        testsupport::CancelDialog();
        // Starts at -1 so that the 0 expected below must have been stored by the pass.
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
        // An empty fragment counts as no match, not as a match at each position.
        QTest::newRow("empty search field") << std::string() << std::string("alt alt");
        // The search ends at the first zero byte, so the second word goes unseen. The length 7 is
        // needed in the string's constructor, which would otherwise stop after "neu".
        QTest::newRow("only after the first zero byte")
            << std::string("alt") << std::string("neu\0alt", 7);
        QTest::newRow("other letter case") << std::string("alt") << std::string("ALT Alt");
    }
    void filesThatAreNotFoundAreNotRewritten() {
        QFETCH(std::string, fragment);
        QFETCH(std::string, content);
        const std::string a = dir_.Write("nicht.txt", content);
        SetOldTime(a);
        Form1->edit2->SetText(fragment);
        AnswerDialogWith({a});
        int count = -1;
        RunReplacePass(count);
        QCOMPARE(count, 0);
        QCOMPARE(ReadBytes(a), content);
        // Equal bytes alone would not rule out a rewrite with the same content; the untouched time
        // does.
        QCOMPARE(ModifiedNanoseconds(a), std::int64_t{1'000'000'000} * 1'000'000'000);
    }

    void foundFilesAreRewrittenInTheirOrder() {
        const std::string a = dir_.Write("1.txt", "nichts");
        const std::string b = dir_.Write("2.txt", "b alt");
        const std::string c = dir_.Write("3.txt", "c alt alt");
        AnswerDialogWith({a, b, c});
        RecordProgressAtWrites();
        std::vector<std::string> summaries;
        // Collects progress as RecordProgressAtWrites does, into the list that call has just
        // emptied, and also the summary line shown during the writes.
        DuringWrites([&] {
            summaries.push_back(Form1->Memo1->Text());
            if (progressAtWrites_.empty() || progressAtWrites_.back() != Form1->Memo2->Text()) {
                progressAtWrites_.push_back(Form1->Memo2->Text());
            }
        });
        int count = 0;
        // The replace pass does its own search first, which is why no RunSearchPass comes before
        // it and FoundFiles is filled afterwards.
        RunReplacePass(count);

        QCOMPARE(count, 2);
        // The table counts from 1 and holds matching files without gaps, so the second selected
        // file is entry 1.
        QCOMPARE(NameAt(FoundFiles, 1), b);
        QCOMPARE(NameAt(FoundFiles, 2), c);
        QCOMPARE(progressAtWrites_,
                 (std::vector<std::string>{"überarbeite " + b, "überarbeite " + c}));
        // Until the last file is written, the summary still gives the search result; the count of
        // rewritten files replaces it at the end.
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
        // The content is the same before and after, so the modification time is what proves that a
        // write took place.
        QVERIFY(ModifiedNanoseconds(a) != std::int64_t{1'000'000'000} * 1'000'000'000);
        QCOMPARE(Form1->Memo1->Text(), std::string("Es wurden 1 dateien überarbeitet"));
    }

    void longNameIsCutOnTheProgressLineOnly() {
        const std::string folder = dir_.Path() + "/" + std::string(100, 'o');
        mkdir(folder.c_str(), 0755);
        std::string name = folder + "/";
        // Pads to 250 bytes before the extension. The folder's path with its slash must not be
        // longer than that, or the unsigned subtraction wraps around.
        name += std::string(250 - name.size(), 'n') + ".txt"; // 254 bytes in all
        QVERIFY(name.size() > 243 && name.size() <= MaxNameLength);
        testsupport::WriteBytes(name, "alt");
        AnswerDialogWith({name});
        RecordProgressAtWrites();
        int count = 0;
        RunReplacePass(count);
        QCOMPARE(count, 1);
        QCOMPARE(progressAtWrites_.size(), std::size_t{1});
        // The cut counts bytes. With the umlaut as two bytes the prefix takes 13, so 13 + 254 =
        // 267 bytes lose their last 12 on the line, while the file is still opened under its full
        // name.
        QCOMPARE(progressAtWrites_[0], ("überarbeite " + name).substr(0, 255));
        QCOMPARE(ReadBytes(name), std::string("neu"));
    }

    void readOnlyFileEndsEvenASearchPass() {
        const std::string a = dir_.Write("vorher.txt", "alt");
        const std::string locked = dir_.Write("schreibgeschuetzt.txt", "alt");
        const std::string after = dir_.Write("nachher.txt", "alt");
        chmod(locked.c_str(), 0444);
        Form1->Memo1->SetText("Bericht davor");
        AnswerDialogWith({a, locked, after});
        int found = 0;
        try {
            RunSearchPass(found);
            QFAIL("the read-only file was searched");
        } catch (const sys::InOutError& error) {
            QCOMPARE(error.Code(), 5);
        }
        // The count is kept in the caller's variable as the pass goes, so it survives the
        // exception: one file was found before the locked one, and the third was not reached.
        QCOMPARE(found, 1);
        QCOMPARE(NameAt(FoundFiles, 1), a);
        QCOMPARE(Form1->Memo1->Text(), std::string("Bericht davor"));
        // The line still names the file before the locked one, and the summary keeps its old text,
        // since a pass that ends in an error reports no result.
        QCOMPARE(Form1->Memo2->Text(), "durchsuche: " + a);
    }

    void fileRemovedBeforeItsRewriteEndsThePass() {
        const std::string a = dir_.Write("r1.txt", "alt");
        const std::string b = dir_.Write("r2.txt", "alt");
        const std::string c = dir_.Write("r3.txt", "alt");
        AnswerDialogWith({a, b, c});
        // By the time of the first write the search has already found the three files, so the loss
        // shows up in the rewriting part. On later calls unlink has nothing to remove, and its
        // result is ignored.
        DuringWrites([&] { unlink(b.c_str()); });
        int count = 0;
        try {
            RunReplacePass(count);
            QFAIL("the removed file was read");
        } catch (const sys::InOutError& error) {
            QCOMPARE(error.Code(), 2);
        }
        // The pass stops at the failure: the file finished earlier stays rewritten, and the one
        // after the missing file keeps its content.
        QCOMPARE(ReadBytes(a), std::string("neu"));
        QCOMPARE(ReadBytes(c), std::string("alt"));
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
        // The replacement contains the fragment, so a second rewrite would show: "a" becomes "aa"
        // once, but "aaaa" if the pass handled the same file again under its other name.
        Form1->edit2->SetText("a");
        Form1->Edit3->SetText("aa");
        AnswerDialogWith({file, link});
        int count = 0;
        RunReplacePass(count);
        // Both names count as rewritten, though the content was replaced once.
        QCOMPARE(count, 2);
        QCOMPARE(ReadBytes(file), std::string("aa"));
        // Equal inodes show that the rewrite kept the link and did not put a separate file in its
        // place.
        QCOMPARE(InodeOf(file), InodeOf(link));
    }

    // While the first file is written, another program changes the second, which was read
    // already: its change survives and the user is told.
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
        // "B ALT" is exactly as long as "b alt", so the size cannot give that change away. With
        // the old time set, a write shows in the modification time however coarse the clock is.
        SetOldTime(b);
        AnswerDialogWith({a, b});
        bool changed = false;
        DuringWrites([&] {
            // The hook may run more than once during a pass; a second append, for instance, would
            // add the line twice and spoil the expected content.
            if (changed) {
                return;
            }
            changed = true;
            if (change == "append") {
                const int fd = open(b.c_str(), O_WRONLY | O_APPEND);
                // A failing QCOMPARE in here marks the test as failed but returns from the hook
                // alone, so the pass goes on.
                QCOMPARE(write(fd, "\nneue Zeile", 11), ssize_t{11});
                close(fd);
            } else if (change == "in place") {
                const int fd = open(b.c_str(), O_WRONLY);
                QCOMPARE(write(fd, "B ALT", 5), ssize_t{5});
                close(fd);
            } else if (change == "rename") {
                // Unlike the writes in place, this puts a different file with its own inode under
                // the old name.
                testsupport::WriteBytes(b + ".tmp", "gespeichert");
                QCOMPARE(rename((b + ".tmp").c_str(), b.c_str()), 0);
            } else if (change == "cut") {
                QCOMPARE(truncate(b.c_str(), 0), 0);
            } else {
                QCOMPARE(unlink(b.c_str()), 0);
                QCOMPARE(symlink(target.c_str(), b.c_str()), 0);
            }
        });
        int count = 0;
        try {
            RunReplacePass(count);
            QFAIL("the changed file was overwritten");
        } catch (const sys::InOutError& error) {
            QCOMPARE(std::string(error.what()),
                     "Die Datei »" + b +
                         "« wurde von einem anderen Programm geändert, seit sie gelesen wurde; "
                         "sie wurde nicht überschrieben");
        }
        QCOMPARE(ReadBytes(a), std::string(3000, '.') + "neu");
        QCOMPARE(ReadBytes(b), survivor);
        // In the link row the second name leads to this file, so an overwrite through the link
        // would show here.
        QCOMPARE(ReadBytes(target), std::string("ziel"));
        QCOMPARE(Form1->Memo2->Text(), "überarbeite " + a);
        QCOMPARE(Form1->Memo1->Text(), std::string("es wurden 2 dateien gefunden"));
        // After the link row this name is a symbolic link, and writing to it again would go
        // through to ziel.txt.
        unlink(b.c_str());
    }

    // A cooperating program that holds a write lock on a file keeps it from being rewritten.
    void fileLockedByAnotherProgramIsNotRewritten() {
        const std::string a = dir_.Write("frei.txt", "alt");
        const std::string b = dir_.Write("gesperrt.txt", "alt");
        const int holder = open(b.c_str(), O_RDWR);
        // Zeroed, start and length cover the whole file from its beginning, and l_pid is 0 as
        // F_OFD_SETLK demands. Such a lock belongs to the open file description, so it conflicts
        // with another open in this same process, which an ordinary F_SETLK lock would not.
        struct flock lock {};
        lock.l_type = F_WRLCK;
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
        // Closing the descriptor releases the lock, so it has to stay open until the pass has
        // ended.
        close(holder);
        QCOMPARE(ReadBytes(a), std::string("neu"));
        QCOMPARE(ReadBytes(b), std::string("alt"));
        QCOMPARE(Form1->Memo2->Text(), "überarbeite " + a);
    }

    void fragmentTypedDuringTheRewriteAppliesFromTheNextFile() {
        const std::string a = dir_.Write("t1.txt", std::string(3000, '.') + "alt X");
        const std::string b = dir_.Write("t2.txt", "alt X");
        AnswerDialogWith({a, b});
        // Both files were found with "alt". The first is rewritten with the fragment read before
        // its write, the second with "X", so "alt X" turns into "neu X" in one and "alt neu" in
        // the other.
        DuringWrites([] { Form1->edit2->SetText("X"); });
        int count = 0;
        RunReplacePass(count);
        QCOMPARE(count, 2);
        QCOMPARE(ReadBytes(a), std::string(3000, '.') + "neu X");
        QCOMPARE(ReadBytes(b), std::string("alt neu"));
    }
};

WANDELWERK_TEST_MAIN(tst_Passes)
#include "tst_passes.moc"
