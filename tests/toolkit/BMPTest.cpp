// A plain 24-bit BMP (the START strip) is read without Qt's reader and gives the pixels Qt's
// reader gives; every other BMP is left to Qt's reader.

#include "ToolkitTest.h"
#include "toolkit/qt/ImageWidget.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <stdexcept>

namespace {

// Every pixel differs from its neighbours, so a row or a column out of place shows.
QImage Pattern(int width, int height) {
    // RGB32 is also the format ReadByQt converts to. Comparing two QImages takes in their format
    // as well as their pixels, so all sides of the comparisons need the same one.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red depends on the column alone and green on the row alone. qRgb keeps the low 8
            // bits of a channel: column 203 gives 17 * 203 + 3 = 3454, stored as 126. As 17 and 29
            // are odd, the values repeat only after 256 columns or rows, more than the largest
            // picture here has.
            image.setPixel(x, y, qRgb(17 * x + 3, 29 * y + 5, (x * 7 + y * 13) % 256));
        }
    }
    return image;
}

// Qt's writer picks the depth from the image's format: an RGB32 image becomes a 24-bit file, an
// Indexed8 image an 8-bit file with a palette. The rows are stored bottom-up.
std::string AsBMP(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.toStdString();
}

// A file that Qt cannot read gives a null image, and converting a null image leaves it null, so
// callers can test the result with isNull().
QImage ReadByQt(const std::string& bytes) {
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "bmp");
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Overwrites four bytes in place, lowest byte first, as BMP headers store numbers: 54 becomes 36
// 00 00 00 in hexadecimal. The string must already reach to at + 3.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

// The same picture stored top-down: a negative height and the rows in screen order.
std::string TopDown(const QImage& image) {
    std::string bytes = AsBMP(image);
    // The header holds the start of the pixels at byte 10. The low two bytes suffice for offsets
    // below 65536, and the unsigned casts keep a byte above 127 from turning negative.
    const std::size_t offset =
        static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    // Rows are padded to a multiple of four bytes: width 5 gives (15 + 3) / 4 * 4 = 16, width 4
    // gives (12 + 3) / 4 * 4 = 12.
    const std::size_t stride = (static_cast<std::size_t>(image.width()) * 3 + 3) / 4 * 4;
    std::string rows;
    // Here y counts stored rows, the lowest screen row first, so going from the last one down to 0
    // collects them from the top of the screen.
    for (int y = image.height() - 1; y >= 0; --y) {
        rows += bytes.substr(offset + static_cast<std::size_t>(y) * stride, stride);
    }
    // The rows keep their total length, so the sizes in the header stay right and only the height
    // needs changing.
    bytes.replace(offset, rows.size(), rows);
    Put32(bytes, 22, static_cast<std::uint32_t>(-image.height()));
    return bytes;
}

} // namespace

class BMPTest : public QObject {
    Q_OBJECT

private slots:
    // Widths 1 to 5 pad their rows by 1, 2, 3 and 0 bytes.
    void plainPictureReadsAsQtReadsIt_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QImage>("expected");
        for (const QSize size :
             {QSize(1, 1), QSize(2, 3), QSize(3, 2), QSize(4, 5), QSize(5, 4), QSize(204, 74)}) {
            const QImage picture = Pattern(size.width(), size.height());
            const QByteArray name =
                QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow(name + " bottom-up")
                << QByteArray::fromStdString(AsBMP(picture)) << picture;
            QTest::newRow(name + " top-down")
                << QByteArray::fromStdString(TopDown(picture)) << picture;
        }
    }
    void plainPictureReadsAsQtReadsIt() {
        QFETCH(QByteArray, bytes);
        QFETCH(QImage, expected);
        const std::string file = bytes.toStdString();
        // Byte 28 holds the bits per pixel. This makes sure that Qt's writer gave the depth the
        // test is about.
        QCOMPARE(static_cast<int>(file[28]), 24);
        const QImage plain = DecodePlainBMP(file);
        QVERIFY(!plain.isNull());
        QCOMPARE(plain.format(), QImage::Format_RGB32);
        QCOMPARE(plain, expected);
        // Also proves that the file rearranged by TopDown is one Qt's reader understands.
        QCOMPARE(plain, ReadByQt(file));
        QCOMPARE(DecodePicture(file, "test"), expected);
    }

    // Whatever is not a whole plain 24-bit picture goes to Qt's reader, which decodes it or
    // fails with the damaged picture's error.
    void otherPicturesGoToQtsReader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        const std::string plain = AsBMP(Pattern(5, 4));
        QImage indexed = Pattern(5, 4).convertToFormat(QImage::Format_Indexed8);
        std::string withPalette = AsBMP(indexed);
        std::string compressed = plain;
        Put32(compressed, 30, 1);
        std::string twoPlanes = plain;
        twoPlanes[26] = 2;
        std::string dataBeyondTheEnd = plain;
        // With the offset equal to the file's size, not one pixel byte is left to read.
        Put32(dataBeyondTheEnd, 10, static_cast<std::uint32_t>(plain.size()));
        QTest::newRow("8 bits with a palette") << QByteArray::fromStdString(withPalette) << true;
        // Rows of width 5 end in one padding byte, so the byte cut off is padding, not colour; the
        // file still counts as incomplete.
        QTest::newRow("cut short by a byte")
            << QByteArray::fromStdString(plain.substr(0, plain.size() - 1)) << false;
        QTest::newRow("header only") << QByteArray::fromStdString(plain.substr(0, 54)) << false;
        QTest::newRow("run-length compressed") << QByteArray::fromStdString(compressed) << false;
        QTest::newRow("two planes") << QByteArray::fromStdString(twoPlanes) << false;
        QTest::newRow("pixels past the end")
            << QByteArray::fromStdString(dataBeyondTheEnd) << false;
        QTest::newRow("not a BMP") << QByteArray("GIF89a and more bytes than a header has, "
                                                 "far more than fifty-four of them, surely")
                                   << false;
    }
    void otherPicturesGoToQtsReader() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        const std::string file = bytes.toStdString();
        QVERIFY(DecodePlainBMP(file).isNull());
        const QImage byQt = ReadByQt(file);
        // For a damaged file the exception is demanded only when Qt's reader gives no image
        // either.
        if (decodes) {
            QVERIFY(!byQt.isNull());
            QCOMPARE(DecodePicture(file, "test"), byQt);
        } else if (byQt.isNull()) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, DecodePicture(file, "test"));
        }
    }
};

TOOLKIT_TEST_MAIN(BMPTest)

#include "BMPTest.moc"
