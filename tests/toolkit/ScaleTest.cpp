// On a screen with twice the pixel density the window is twice as large in device pixels
// and pictures keep their hard edges.

#include "ToolkitTest.h"
#include "toolkit/Image.h"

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
};

TOOLKIT_TEST_MAIN(ScaleTest)

#include "ScaleTest.moc"
