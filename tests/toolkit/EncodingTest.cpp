// Texts cross into Qt and back in the program's encoding, the one the cut and the matching use.

#include "system/Locale.h"
#include "toolkit/qt/QtSupport.h"

#include <QTest>
#include <string>

// Sets the program's encoding for each row and converts both ways: the bytes must give the text,
// and the text the same bytes again. The encoding is shared by the whole process, so cleanup puts
// UTF-8 back after each test. QTest needs this declaration to carry std::string in its data
// columns.
Q_DECLARE_METATYPE(std::string)

class EncodingTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { sys::FixLocaleEncoding(sys::EncodingOf("UTF-8")); }

    void convertsInTheProgramEncoding_data() {
        QTest::addColumn<std::string>("codeset");
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("text");
        const QString umlaut = QString::fromUtf8("\xC3\xBC");  // ü
        const QString sun = QString::fromUtf8("\xE6\x97\xA5"); // 日
        QTest::newRow("UTF-8") << std::string("UTF-8") << std::string("\xC3\xBC") << umlaut;
        QTest::newRow("ASCII runs as UTF-8")
            << std::string("ANSI_X3.4-1968") << std::string("\xC3\xBC") << umlaut;
        QTest::newRow("ISO-8859-1") << std::string("ISO-8859-1") << std::string("\xFC") << umlaut;
        // Byte 80 is the euro sign in CP1252 but a control character in ISO-8859-1, so this row
        // tells the two apart.
        QTest::newRow("CP1252") << std::string("CP1252") << std::string("\xFC\x80")
                                << umlaut + QString::fromUtf8("\xE2\x82\xAC");
        QTest::newRow("EUC-JP") << std::string("EUC-JP") << std::string("\xC6\xFC") << sun;
        QTest::newRow("Shift_JIS") << std::string("SHIFT_JIS") << std::string("\x93\xFA") << sun;
    }
    void convertsInTheProgramEncoding() {
        QFETCH(std::string, codeset);
        QFETCH(std::string, bytes);
        QFETCH(QString, text);
        sys::FixLocaleEncoding(sys::EncodingOf(codeset));
        QCOMPARE(FromLocale(bytes), text);
        QCOMPARE(ToLocale(text), bytes);
    }

    void aByteTheEncodingCannotReadIsDroppedNotTheRest() {
        sys::FixLocaleEncoding(sys::EncodingOf("SHIFT_JIS"));
        // The literal is split because "\xFFb" would read the b as another hex digit.
        QCOMPARE(FromLocale("a\xFF"
                            "b"),
                 QString("ab"));
    }
};

QTEST_APPLESS_MAIN(EncodingTest)

#include "EncodingTest.moc"
