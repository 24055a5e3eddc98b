// Building a Qt window from its description: widget parents, the creation handler before the
// window shows, clicks, tab order, stacking, label size, picture, frame and position. What
// every backend promises is in ToolkitContractTest.cpp.

#include "ToolkitTest.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Image.h"
#include "toolkit/Label.h"
#include "toolkit/Memo.h"
#include "toolkit/OpenDialog.h"
#include "toolkit/Panel.h"
#include "toolkit/qt/QtSupport.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace {

const std::string Caption = "\"Velmora\" -  Programm zum Ersetzen von Fragmenten.";

class TLayoutForm;
TLayoutForm* LayoutForm = nullptr;

class TLayoutForm : public TForm {
public:
    TOpenDialog* OpenDialog1 = nullptr;
    TEdit* edit2 = nullptr;
    TLabel* Label2 = nullptr;
    TEdit* Edit3 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TImage* Image1 = nullptr;
    TPanel* Panel1 = nullptr;
    TMemo* Memo1 = nullptr;
    TButton* Button3 = nullptr;
    TPanel* Panel2 = nullptr;
    TButton* Button4 = nullptr;

    int clicks = 0;
    bool createdBeforeShow = false;

    void Button1Click(TObject*) { ++LayoutForm->clicks; }
    void FormCreate(TObject*) { createdBeforeShow = !Widget()->isVisible(); }
};

TFont Arial() {
    return {.Name = "Arial", .Height = -11, .Color = clWhite};
}

TFormDescription Layout() {
    TFormDescription layout;
    layout.Name = "LayoutForm";
    layout.Caption = Caption;
    layout.Left = 184;
    layout.Top = 168;
    layout.ClientWidth = 638;
    layout.ClientHeight = 408;
    layout.Color = clBackground;
    layout.BorderStyle = TBorderStyle::bsToolWindow;
    layout.OnCreate = "FormCreate";
    using K = TControlKind;
    layout.Controls = {
        {.Kind = K::Image,
         .Name = "Image1",
         .Left = 16,
         .Top = 16,
         .Width = 300,
         .Height = 300,
         .AutoSize = true,
         .Picture = ":/test/picture.jpg"},
        // Listed after edit2, drawn by the window itself: it still lies under the field.
        {.Kind = K::Edit,
         .Name = "edit2",
         .Left = 40,
         .Top = 152,
         .Width = 233,
         .Height = 21,
         .TabOrder = 0,
         .AccessibleName = "suchen"},
        {.Kind = K::Label,
         .Name = "Label2",
         .Left = 40,
         .Top = 150,
         .Width = 1,
         .Height = 1,
         .Text = " suchen : ",
         .Font = Arial(),
         .Color = clBlue,
         .AutoSize = true},
        {.Kind = K::Button,
         .Name = "Button1",
         .Left = 40,
         .Top = 288,
         .Width = 161,
         .Height = 33,
         .Text = "suchen und ersetzen",
         .TabOrder = 2,
         .OnClick = "Button1Click"},
        {.Kind = K::Edit,
         .Name = "Edit3",
         .Left = 40,
         .Top = 192,
         .Width = 233,
         .Height = 21,
         .TabOrder = 1},
        {.Kind = K::Button,
         .Name = "Button2",
         .Left = 40,
         .Top = 232,
         .Width = 161,
         .Height = 33,
         .Text = "erstmal nur suchen",
         .TabOrder = 3},
        {.Kind = K::Panel,
         .Name = "Panel1",
         .Left = 300,
         .Top = 16,
         .Width = 200,
         .Height = 100,
         .Text = "Panel1",
         .TabOrder = 4},
        {.Kind = K::Button,
         .Name = "Button3",
         .Parent = "Panel1",
         .Left = 100,
         .Top = 50,
         .Width = 80,
         .Height = 30,
         .Text = "danke",
         .TabOrder = 1},
        {.Kind = K::Memo,
         .Name = "Memo1",
         .Parent = "Panel1",
         .Left = 10,
         .Top = 10,
         .Width = 180,
         .Height = 30,
         .Text = "Memo1",
         .TabOrder = 0},
        {.Kind = K::Panel,
         .Name = "Panel2",
         .Left = 300,
         .Top = 200,
         .Width = 200,
         .Height = 100,
         .Text = "Panel2",
         .Visible = false,
         .TabOrder = 5},
        {.Kind = K::Button,
         .Name = "Button4",
         .Parent = "Panel2",
         .Left = 10,
         .Top = 10,
         .Width = 80,
         .Height = 30,
         .Text = "aha !",
         .TabOrder = 0},
        {.Kind = K::OpenDialog, .Name = "OpenDialog1"},
    };
    return layout;
}

TFormClass<TLayoutForm> Class() {
    using F = TLayoutForm;
    return {{Field("OpenDialog1", &F::OpenDialog1), Field("edit2", &F::edit2),
             Field("Label2", &F::Label2), Field("Edit3", &F::Edit3), Field("Button1", &F::Button1),
             Field("Button2", &F::Button2), Field("Image1", &F::Image1),
             Field("Panel1", &F::Panel1), Field("Memo1", &F::Memo1), Field("Button3", &F::Button3),
             Field("Panel2", &F::Panel2), Field("Button4", &F::Button4)},
            {Handler("Button1Click", &F::Button1Click), Handler("FormCreate", &F::FormCreate)}};
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

    TLayoutForm* Build() {
        Application->CreateForm(LayoutForm, Layout(), Class());
        return LayoutForm;
    }

private slots:
    void cleanup() {
        Application->DestroyForms();
        LayoutForm = nullptr;
    }

    void widgetsHandlersAndCreation() {
        TLayoutForm* form = Build();
        QCOMPARE(form->Button3->Widget()->parentWidget(), form->Panel1->Widget());
        QVERIFY(form->createdBeforeShow);
        QVERIFY(form->Widget()->isVisible());

        QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
        QCOMPARE(form->clicks, 1);
        QCOMPARE(form->edit2->Widget()->accessibleName(), QString("suchen"));
    }

    void widgetsShowAsTheirControls() {
        TLayoutForm* form = Build();
        form->Panel2->Show();
        QVERIFY(form->Button4->Widget()->isVisible());
        form->Button4->Hide();
        form->Panel2->Hide();
        form->Panel2->Show();
        QVERIFY(!form->Button4->Widget()->isVisible());
    }

    void tabOrderFollowsTheNumbers() {
        TLayoutForm* form = Build();
        const std::vector<QWidget*> expected = {form->edit2->Widget(),   form->Edit3->Widget(),
                                                form->Button1->Widget(), form->Button2->Widget(),
                                                form->Memo1->Widget(),   form->Button3->Widget(),
                                                form->Button4->Widget()};
        std::vector<QWidget*> chain;
        QWidget* widget = form->edit2->Widget();
        for (int i = 0; i < 200 && chain.size() < expected.size(); ++i) {
            if (std::find(expected.begin(), expected.end(), widget) != expected.end()) {
                chain.push_back(widget);
            }
            widget = widget->nextInFocusChain();
        }
        QVERIFY(chain == expected);
        QVERIFY(QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == form->Widget());
    }

    void windowDrawnControlsLieBelowChildWindows() {
        TLayoutForm* form = Build();
        const QObjectList& stack = form->Widget()->children();
        QVERIFY(stack.indexOf(form->Label2->Widget()) < stack.indexOf(form->edit2->Widget()));
        QVERIFY(stack.indexOf(form->Image1->Widget()) < stack.indexOf(form->Label2->Widget()));
        QVERIFY(stack.indexOf(form->Panel1->Widget()) < stack.indexOf(form->Panel2->Widget()));
        // Where the label and the field overlap, the window shows the field.
        const QImage window = GrabWindow(form->Widget());
        QCOMPARE(window.pixel(45, 160), form->edit2->Widget()->palette().base().color().rgb());
        QCOMPARE(window.pixel(45, 151), ToQColor(clBlue).rgb());
    }

    void labelTakesTheSizeOfItsText() {
        TLayoutForm* form = Build();
        QWidget* label = form->Label2->Widget();
        const QFontInfo font(label->font());
        QCOMPARE(font.family(), QString("Liberation Sans"));
        QCOMPARE(font.pixelSize(), 11);
        // The sizes a Windows label of Arial, 11 pixels, takes: each glyph on whole pixels,
        // and ascent, descent and line gap each rounded up.
        QCOMPARE(label->size(), QSize(48, 14));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        form->Label2->SetCaption(" und ersetzen  durch : ");
        QCOMPARE(label->size(), QSize(110, 14));
        form->Label2->SetCaption("");
        QCOMPARE(label->size(), QSize(0, 14));
    }

    void imageAtNaturalSizeFromTheCorner() {
        TLayoutForm* form = Build();
        QCOMPARE(form->Image1->Width(), 16);
        QCOMPARE(form->Image1->Height(), 12);
        const QImage window = GrabWindow(form->Widget());
        // Red on the left half, blue on the right, not stretched over 300 x 300.
        QVERIFY(qRed(window.pixel(17, 17)) > 150 && qBlue(window.pixel(17, 17)) < 60);
        QVERIFY(qBlue(window.pixel(30, 26)) > 150 && qRed(window.pixel(30, 26)) < 60);
        QCOMPARE(window.pixel(33, 17), ToQColor(clBackground).rgb());
    }

    void toolWindowFrameCaptionAndPlace() {
        TLayoutForm* form = Build();
        QWidget* window = form->Widget();
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(window->windowType(), Qt::Window);
        QCOMPARE(window->minimumSize(), QSize(638, 408));
        QCOMPARE(window->maximumSize(), QSize(638, 408));
        QCOMPARE(window->windowTitle(), FromUtf8(Caption));
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(184, 168));
    }
};

TOOLKIT_TEST_MAIN(LayoutTest)

#include "LayoutTest.moc"
