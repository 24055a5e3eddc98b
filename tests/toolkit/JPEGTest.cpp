// JPEG pictures decode through libjpeg, with Qt's own image plugins out of reach.

#include "ToolkitTest.h"
#include "toolkit/Image.h"
#include "toolkit/JPEGImage.h"
#include "toolkit/qt/ImageWidget.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <random>
#include <stdexcept>

namespace {

// Feeds whole, damaged and shortened JPEG data to the decoder and checks size, colours and the
// text of the error. The bytes come from resources built into the test; one that cannot be opened
// yields an empty string, so the lack shows up in the test that uses it. Before the first test
// initTestCase takes Qt's plugin paths away, so a picture that decodes did not come through a JPEG
// plugin. One test takes the longer way through a form with an image control.
std::string Resource(const char* path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

class TPictureForm : public TForm {
public:
    TImage* Image1 = nullptr;
};

} // namespace

class JPEGTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCoreApplication::setLibraryPaths({});
        QVERIFY(!QImageReader::supportedImageFormats().contains("jpeg"));
        QVERIFY(!QImageReader::supportedImageFormats().contains("jpg"));
    }
    void cleanup() { Application->DestroyForms(); }

    void decodesWithoutQtsPlugin() {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(Resource(":/test/picture.jpg"));
        QCOMPARE(jpeg.Width(), 16);
        QCOMPARE(jpeg.Height(), 12);
        const QImage image = ToQImage(jpeg);
        QCOMPARE(image.size(), QSize(16, 12));
        // Both points lie well inside their half of the 16 pixels, away from the edge at 8 where
        // compression mixes the colours. It also shifts plain areas a little, hence the tolerance
        // of 12.
        const QRgb left = image.pixel(2, 6), right = image.pixel(13, 6);
        QVERIFY(std::abs(qRed(left) - 200) < 12 && qBlue(left) < 12 && qGreen(left) < 12);
        QVERIFY(std::abs(qBlue(right) - 200) < 12 && qRed(right) < 12 && qGreen(right) < 12);
    }

    void pictureResourceOnAnImage() {
        TPictureForm* form = nullptr;
        TFormDescription layout;
        layout.Name = "PictureForm";
        layout.ClientWidth = 50;
        layout.ClientHeight = 50;
        layout.Controls = {{.Kind = TControlKind::Image,
                            .Name = "Image1",
                            .AutoSize = true,
                            .Picture = ":/test/picture.jpg"}};
        Application->CreateForm(
            form, layout, TFormClass<TPictureForm>{{Field("Image1", &TPictureForm::Image1)}, {}});
        QCOMPARE(form->Image1->Width(), 16);
        // With AutoSize the control follows each new picture: 16 wide from the layout's JPEG, then
        // 6 by 4 from this bitmap.
        form->Image1->LoadPictureResource(":/test/picture.bmp");
        QCOMPARE(form->Image1->Width(), 6);
        QCOMPARE(form->Image1->Height(), 4);
        QCOMPARE(GrabWindow(form->Widget()).pixel(3, 2), qRgb(0, 0xA0, 0));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 form->Image1->LoadPictureResource(":/test/missing.jpg"));
    }

    void damagedPictureGivesAClearError_data() {
        const std::string good = Resource(":/test/picture.jpg");
        // The fixed seed gives the same noise in every run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string noise(400, '\0');
        for (char& byte : noise) {
            byte = static_cast<char>(random());
        }
        std::string badMarkers = good;
        // FF introduces a marker in JPEG data. The first 20 bytes stay whole, so the decoder gets
        // past the start before it meets the damage.
        for (std::size_t i = 20; i < badMarkers.size(); i += 3) {
            badMarkers[i] = static_cast<char>(0xFF);
        }
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header cut short") << QByteArray::fromStdString(good.substr(0, 20));
        QTest::newRow("signature only") << QByteArray("\xFF\xD8", 2);
        QTest::newRow("random bytes") << QByteArray::fromStdString(noise);
        QTest::newRow("random bytes after the signature")
            << QByteArray::fromStdString("\xFF\xD8" + noise);
        QTest::newRow("markers overwritten") << QByteArray::fromStdString(badMarkers);
        QTest::newRow("CMYK") << QByteArray::fromStdString(Resource(":/test/cmyk.jpg"));
    }
    void damagedPictureGivesAClearError() {
        QFETCH(QByteArray, bytes);
        TJPEGImage jpeg;
        try {
            jpeg.LoadFromBytes(bytes.toStdString());
            QFAIL("decoded without an error");
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString::fromUtf8(error.what())
                         .startsWith(QString::fromUtf8("Bild ist beschädigt: ")),
                     error.what());
            // The prefix takes 22 bytes in UTF-8, with two for the ä, so a longer text proves that
            // a reason follows it.
            QVERIFY(std::string(error.what()).size() > 22);
        }
    }

    void pictureCutShortStillShows() {
        const std::string good = Resource(":/test/picture.jpg");
        TJPEGImage jpeg;
        // Cut inside the scan data, after the start-of-scan header.
        const std::size_t scan = good.find("\xFF\xDA");
        QVERIFY(scan != std::string::npos);
        // The start-of-scan segment takes 14 bytes for three colour components: 2 for the marker
        // and 12 for its header. Half of what follows is kept; of 100 bytes, 50 would remain.
        jpeg.LoadFromBytes(good.substr(0, scan + 14 + (good.size() - scan - 14) / 2));
        QCOMPARE(jpeg.Width(), 16);
    }
};

TOOLKIT_TEST_MAIN(JPEGTest)

#include "JPEGTest.moc"
