// The three status lines, read back from the widgets.
#include "status/StatusPanel.h"

#include "form/Unit1.h"
#include "tests/support/ProgramFixture.h"

using Writer = void (*)(const sys::Message&);
// Lets QTest carry a function pointer in a data column, so that one test body runs against several
// writers.
Q_DECLARE_METATYPE(Writer)

class StatusPanelTest : public QObject {
    Q_OBJECT

private:
    // Compares by address; a writer that is neither of the first two falls through to Memo3, so a
    // fourth one needs a branch of its own here.
    static TMemo* LineOf(Writer writer) {
        if (writer == &ShowSummaryLine) {
            return Form1->Memo1;
        }
        if (writer == &ShowProgressLine) {
            return Form1->Memo2;
        }
        return Form1->Memo3;
    }

    // Fills the data table of the calling _data slot with one row per writer, tagged for example
    // "clear, summary". newRow copies the tag, so the temporary string may die at once.
    static void AddEveryLine(const char* name) {
        QTest::addColumn<Writer>("writer");
        QTest::newRow((std::string(name) + ", summary").c_str()) << &ShowSummaryLine;
        QTest::newRow((std::string(name) + ", progress").c_str()) << &ShowProgressLine;
        QTest::newRow((std::string(name) + ", file list").c_str()) << &ShowFileListLine;
    }

private slots:
    // QTest calls this before each data row, so no row relies on the panel state the previous one
    // left.
    void init() {
        testsupport::EnterInputScreen();
        Form1->Panel1->Hide();
    }

    void clearMarkerLeavesPanelShownAndLineHidden_data() { AddEveryLine("clear"); }
    void clearMarkerLeavesPanelShownAndLineHidden() {
        QFETCH(Writer, writer);
        TMemo* line = LineOf(writer);
        writer("vorher");
        // The write above may have shown the panel; hiding it again makes the check below depend
        // on the marker alone.
        Form1->Panel1->Hide();

        writer(ClearMarker);
        QVERIFY(Form1->Panel1->Visible());
        QVERIFY(!line->Visible());
        QCOMPARE(line->Text(), std::string());

        // Already hidden and empty: stays so, and still shows the panel.
        Form1->Panel1->Hide();
        writer(ClearMarker);
        QVERIFY(Form1->Panel1->Visible());
        QVERIFY(!line->Visible());
        QCOMPARE(line->Text(), std::string());
    }

    void textIsShownUnchanged_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<std::string>("text");
        // Near misses of the marker: each must appear as plain text. Six texts with two writers
        // give 12 rows.
        const std::pair<const char*, std::string> texts[] = {
            {"blank after the marker", "# "},
            {"blank before the marker", " #"},
            {"two markers", "##"},
            {"marker inside", "a#b"},
            {"empty", ""},
            {"umlaut", "überarbeite /tmp/ä.txt"},
        };
        for (const auto& [name, text] : texts) {
            QTest::newRow((std::string(name) + ", summary").c_str()) << &ShowSummaryLine << text;
            QTest::newRow((std::string(name) + ", file list").c_str()) << &ShowFileListLine << text;
        }
    }
    void textIsShownUnchanged() {
        QFETCH(Writer, writer);
        QFETCH(std::string, text);
        TMemo* line = LineOf(writer);
        // Starts from a hidden, empty line. For the "empty" row the text matches beforehand, so
        // only the visibility check proves that the write took effect.
        writer(ClearMarker);
        Form1->Panel1->Hide();

        writer(sys::Bytes(text));
        QVERIFY(Form1->Panel1->Visible());
        QVERIFY(line->Visible());
        QCOMPARE(line->Text(), text);
    }

    void nextWriteReplacesWrappedText_data() { AddEveryLine("replace"); }
    void nextWriteReplacesWrappedText() {
        QFETCH(Writer, writer);
        TMemo* line = LineOf(writer);
        std::string wide;
        // 40 times 30 characters make 1200, meant to be wider than the line.
        for (int i = 0; i < 40; ++i) {
            wide += "ein langer Text, der umbricht ";
        }
        writer(sys::Bytes(wide));
        // The widget now holds more than the writer put there; the next write must drop that too.
        line->SetText(line->Text() + " und was der Benutzer tippt");
        writer("kurz");
        QCOMPARE(line->Text(), std::string("kurz"));
        writer("zweiter");
        QCOMPARE(line->Text(), std::string("zweiter"));
    }
};

WANDELWERK_TEST_MAIN(StatusPanelTest)
#include "StatusPanelTest.moc"
