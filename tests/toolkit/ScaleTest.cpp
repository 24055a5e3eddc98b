// On a screen with twice the pixel density the window is twice as large in device pixels
// and pictures keep their hard edges.

#include "ToolkitTest.h"
#include "toolkit/Image.h"

#include <QScreen>

class TScaleForm : public TForm {
public:
    TImage* Image1 = nullptr;
};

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
        QTest::newRow("larger than the screen")
            << QPoint(184, 168) << QSize(700, 600) << QPoint(0, 0);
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
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        QCOMPARE(form->Widget()->frameGeometry().topLeft(), place);
        Application->DestroyForms();
    }
};

TOOLKIT_TEST_MAIN(ScaleTest)

#include "ScaleTest.moc"
