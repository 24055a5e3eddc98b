// On a screen with twice the pixel density the window is twice as large in device pixels
// and pictures keep their hard edges.

#include "ToolkitTest.h"
#include "toolkit/Image.h"
#include "toolkit/SpeedButton.h"
#include "toolkit/qt/QtSupport.h"

#include <QScreen>
#include <functional>

class TScaleForm : public TForm {
public:
    TImage* Image1 = nullptr;
};

class TStartForm : public TForm {
public:
    TSpeedButton* SpeedButton1 = nullptr;
};

namespace {

// A picture of width x height device pixels; colour(x, y) gives each.
void SaveBmp(const std::string& path, int width, int height,
             const std::function<QRgb(int, int)>& colour) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, colour(x, y));
        }
    }
    QVERIFY(image.save(QString::fromStdString(path), "BMP"));
}

const QRgb Black = qRgb(0, 0, 0), White = qRgb(255, 255, 255), Red = qRgb(255, 0, 0);

// Black; at twice the resolution, black and white device columns by turns.
QRgb Plain(int, int) {
    return Black;
}
QRgb Striped(int x, int) {
    return x % 2 == 0 ? Black : White;
}

} // namespace

class ScaleTest : public QObject {
    Q_OBJECT

private slots:
    void windowAndPictureScaleSharply() {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        TFormDescription layout;
        layout.Name = "ScaleForm";
        layout.ClientWidth = 638;
        layout.ClientHeight = 408;
        layout.BorderStyle = TBorderStyle::bsToolWindow;
        layout.Controls = {{.Kind = TControlKind::Image,
                            .Name = "Image1",
                            .Left = 16,
                            .Top = 16,
                            .AutoSize = true,
                            .Picture = ":/test/edge.bmp"}};
        TScaleForm* form = nullptr;
        Application->CreateForm(form, layout,
                                TFormClass<TScaleForm>{{Field("Image1", &TScaleForm::Image1)}, {}});
        QCOMPARE(form->ClientWidth(), 638);
        const QPixmap shown = form->Widget()->grab();
        QCOMPARE(shown.size(), QSize(1276, 816));
        const QImage device = shown.toImage().convertToFormat(QImage::Format_RGB32);
        // The picture: 4 black columns, then 4 white, 4 rows, from device pixel 32,32 on.
        QCOMPARE(device.pixel(32 + 7, 36), qRgb(0, 0, 0));
        QCOMPARE(device.pixel(32 + 8, 36), qRgb(255, 255, 255));
        QCOMPARE(device.pixel(32 + 15, 36), qRgb(255, 255, 255));
        QCOMPARE(device.pixel(32, 32), qRgb(0, 0, 0));
        Application->DestroyForms();
    }

    // Where a picture has a twice-resolution twin beside it, the screen shows the twin's
    // device pixels at the picture's natural size; without one, the picture scaled up.
    void pictureOfTwiceTheResolution_data() {
        QTest::addColumn<bool>("twin");
        QTest::newRow("with a twin") << true;
        QTest::newRow("without") << false;
    }
    void pictureOfTwiceTheResolution() {
        QFETCH(bool, twin);
        const testsupport::TempFolder folder;
        SaveBmp(folder / "edge.bmp", 8, 4, Plain);
        if (twin) {
            SaveBmp(folder / "edge@2x.bmp", 16, 8, Striped);
        }
        TFormDescription layout;
        layout.Name = "ScaleForm";
        layout.ClientWidth = 40;
        layout.ClientHeight = 30;
        layout.Controls = {{.Kind = TControlKind::Image,
                            .Name = "Image1",
                            .Left = 4,
                            .Top = 4,
                            .AutoSize = true,
                            .Picture = folder / "edge.bmp"}};
        TScaleForm* form = nullptr;
        Application->CreateForm(form, layout,
                                TFormClass<TScaleForm>{{Field("Image1", &TScaleForm::Image1)}, {}});
        QCOMPARE(form->Image1->Width(), 8);
        QCOMPARE(form->Image1->Height(), 4);
        const QImage device =
            form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(device.pixel(8, 8), Black);
        QCOMPARE(device.pixel(9, 9), twin ? White : Black);
        QCOMPARE(device.pixel(8 + 15, 8 + 7), twin ? White : Black);
        Application->DestroyForms();
    }

    // The START strip's twin: cells of the same size in pixels, each device pixel its own.
    void glyphStripOfTwiceTheResolution() {
        const testsupport::TempFolder folder;
        // Four cells of 10 x 6; the first is red with one white device column at 3.
        const auto strip = [](int x, int y, int scale) {
            if (x >= 10 * scale) {
                return Black;
            }
            if (y == 0 && x == 0) {
                return qRgb(1, 2, 3); // the transparent colour sits in the bottom-left pixel
            }
            return x == 3 ? White : Red;
        };
        SaveBmp(folder / "start.bmp", 40, 6, [&](int x, int y) { return strip(x, 5 - y, 1); });
        SaveBmp(folder / "start@2x.bmp", 80, 12, [&](int x, int y) { return strip(x, 11 - y, 2); });
        TFormDescription layout;
        layout.Name = "StartForm";
        layout.ClientWidth = 40;
        layout.ClientHeight = 30;
        layout.Controls = {{.Kind = TControlKind::SpeedButton,
                            .Name = "SpeedButton1",
                            .Left = 0,
                            .Top = 0,
                            .Width = 20,
                            .Height = 10,
                            .Picture = folder / "start.bmp",
                            .NumGlyphs = 4}};
        TStartForm* form = nullptr;
        Application->CreateForm(
            form, layout,
            TFormClass<TStartForm>{{Field("SpeedButton1", &TStartForm::SpeedButton1)}, {}});
        const QImage device =
            form->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The cell is centred: from pixel 5,2, device pixel 10,4.
        QCOMPARE(device.pixel(10 + 2, 4 + 2), Red);
        QCOMPARE(device.pixel(10 + 3, 4 + 2), White);
        QCOMPARE(device.pixel(10 + 4, 4 + 2), Red);
        QCOMPARE(device.pixel(10 + 19, 4 + 2), Red);
        QCOMPARE(device.pixel(10 + 20, 4 + 2), ToQColor(clBtnFace).rgb());
        Application->DestroyForms();
    }

    // The test screen of 1280 x 1024 device pixels is 640 x 512 at this scale: the window
    // of 638 x 408 at 184,168 would leave it, as on a real screen at twice the scale.
    void windowStaysOnTheScreen_data() {
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("fits where asked")
            << QPoint(184, 168) << QSize(300, 200) << QPoint(184, 168);
        QTest::newRow("fits exactly") << QPoint(184, 168) << QSize(456, 344) << QPoint(184, 168);
        QTest::newRow("the window at twice the scale")
            << QPoint(184, 168) << QSize(638, 408) << QPoint(2, 104);
        QTest::newRow("off the left and top") << QPoint(-50, -20) << QSize(100, 80) << QPoint(0, 0);
        QTest::newRow("larger than the screen at every scale")
            << QPoint(184, 168) << QSize(1300, 1100) << QPoint(0, 0);
    }
    void windowStaysOnTheScreen() {
        QFETCH(QPoint, wanted);
        QFETCH(QSize, size);
        QFETCH(QPoint, place);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 640, 512));
        TFormDescription layout;
        layout.Name = "ScaleForm";
        layout.Left = wanted.x();
        layout.Top = wanted.y();
        layout.ClientWidth = size.width();
        layout.ClientHeight = size.height();
        layout.BorderStyle = TBorderStyle::bsToolWindow;
        layout.Controls = {{.Kind = TControlKind::Image, .Name = "Image1"}};
        TScaleForm* form = nullptr;
        Application->CreateForm(form, layout,
                                TFormClass<TScaleForm>{{Field("Image1", &TScaleForm::Image1)}, {}});
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget(), testsupport::EventWaitMilliseconds));
        QCOMPARE(form->Widget()->frameGeometry().topLeft(), place);
        Application->DestroyForms();
    }

    // 1400 x 1200 device pixels at twice the scale, 1050 x 900 at 1.5: drawn at 1.5, whole on
    // the screen; once it has gone, the next window has the screen's own scale again.
    void tooLargeWindowIsDrawnAtAFittingScale() {
        TFormDescription layout;
        layout.Name = "ScaleForm";
        layout.Left = 184;
        layout.Top = 168;
        layout.ClientWidth = 700;
        layout.ClientHeight = 600;
        layout.BorderStyle = TBorderStyle::bsToolWindow;
        layout.Controls = {{.Kind = TControlKind::Image, .Name = "Image1"}};
        TScaleForm* form = nullptr;
        Application->CreateForm(form, layout,
                                TFormClass<TScaleForm>{{Field("Image1", &TScaleForm::Image1)}, {}});
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        QCOMPARE(form->Widget()->devicePixelRatio(), 1.5);
        QCOMPARE(form->Widget()->size(), QSize(700, 600));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(screen.contains(form->Widget()->frameGeometry()),
                 qPrintable(QString("frame %1,%2 %3x%4 on a screen of %5x%6")
                                .arg(form->Widget()->frameGeometry().x())
                                .arg(form->Widget()->frameGeometry().y())
                                .arg(form->Widget()->frameGeometry().width())
                                .arg(form->Widget()->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        Application->DestroyForms();
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    }
};

TOOLKIT_TEST_MAIN(ScaleTest)

#include "ScaleTest.moc"
