// Building a Qt window from its description: widget parents, the creation handler before the
// window shows, clicks, tab order, stacking, label size, picture, frame and position. What
// every backend promises is in ToolkitContractTest.cpp.

#include "TestForm.h"
#include "ToolkitTest.h"
#include "toolkit/qt/QtSupport.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace {

// The test window with a picture first, below every other control.
TFormDescription Layout() {
    TFormDescription layout = TestLayout();
    // The size of 300 by 300 is meant to lose: AutoSize makes the control as large as its picture,
    // 16 by 12, and a test below checks that.
    layout.Controls.insert(layout.Controls.begin(), {.Kind = TControlKind::Image,
                                                     .Name = "Image1",
                                                     .Left = 16,
                                                     .Top = 16,
                                                     .Width = 300,
                                                     .Height = 300,
                                                     .AutoSize = true,
                                                     .Picture = ":/test/picture.jpg"});
    return layout;
}

TFormClass<TTestForm> Class() {
    TFormClass<TTestForm> formClass = TestClass();
    // Goes with the entry added in Layout; without it the member would not receive the control.
    formClass.Fields.push_back(Field("Image1", &TTestForm::Image1));
    return formClass;
}

} // namespace

// Each test calls Build for a form of its own. A test that wants to look at the form during its
// creation sets WhileCreating first, since the hook runs inside Build.
class LayoutTest : public QObject {
    Q_OBJECT

    TTestForm* Build() {
        Application->CreateForm(TestForm, Layout(), Class());
        return TestForm;
    }

private slots:
    // Both variables outlive a test. The hook may hold references to a test's locals, so it has to
    // be gone before the next form is created.
    void cleanup() {
        Application->DestroyForms();
        TestForm = nullptr;
        WhileCreating = nullptr;
    }

    void widgetsHandlersAndCreation() {
        bool hiddenWhileCreating = false;
        // The flag starts as false, so the test also fails if the hook is never called.
        WhileCreating = [&hiddenWhileCreating](TTestForm& created) {
            hiddenWhileCreating = !created.Widget()->isVisible();
        };
        TTestForm* form = Build();
        QCOMPARE(form->Button3->Widget()->parentWidget(), form->Panel1->Widget());
        QVERIFY(hiddenWhileCreating);
        QVERIFY(form->Widget()->isVisible());

        QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
        QCOMPARE(form->clicks, 1);
        QCOMPARE(form->edit2->Widget()->accessibleName(), QString("suchen"));
    }

    void widgetsShowAsTheirControls() {
        TTestForm* form = Build();
        form->Panel2->Show();
        // In Qt a widget counts as visible only while its parents are, so this shows that Panel2
        // brought its button along.
        QVERIFY(form->Button4->Widget()->isVisible());
        // The button is hidden on its own account, so hiding and showing its panel must not bring
        // it back.
        form->Button4->Hide();
        form->Panel2->Hide();
        form->Panel2->Show();
        QVERIFY(!form->Button4->Widget()->isVisible());
    }

    void tabOrderFollowsTheNumbers() {
        TTestForm* form = Build();
        const std::vector<QWidget*> expected = {form->edit2->Widget(),   form->Edit3->Widget(),
                                                form->Button1->Widget(), form->Button2->Widget(),
                                                form->Memo1->Widget(),   form->Button3->Widget(),
                                                form->Button4->Widget()};
        std::vector<QWidget*> chain;
        QWidget* widget = form->edit2->Widget();
        // The focus chain is a ring, so the walk needs a limit in case an expected widget is
        // missing. Widgets outside the list are passed over, and only the order of the seven
        // counts.
        for (int i = 0; i < 200 && chain.size() < expected.size(); ++i) {
            if (std::find(expected.begin(), expected.end(), widget) != expected.end()) {
                chain.push_back(widget);
            }
            widget = widget->nextInFocusChain();
        }
        QVERIFY(chain == expected);
        // No control may hold the focus right after the form is built.
        QVERIFY(QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == form->Widget());
    }

    void windowDrawnControlsLieBelowChildWindows() {
        TTestForm* form = Build();
        // Qt keeps child widgets in stacking order, the lowest first, so a smaller index means
        // further below.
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
        TTestForm* form = Build();
        QWidget* label = form->Label2->Widget();
        // QFontInfo tells which font is really in use, while the label's font only repeats the
        // request. A missing font thus fails here and not as a puzzling size further down.
        const QFontInfo font(label->font());
        QCOMPARE(font.family(), QString("Liberation Sans"));
        QCOMPARE(font.pixelSize(), 11);
        // The sizes a Windows label of Arial, 11 pixels, takes: each glyph on whole pixels,
        // and ascent, descent and line gap each rounded up.
        QCOMPARE(label->size(), QSize(48, 14));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        // The label resizes as soon as its caption changes, and the blanks at both ends and the
        // double one inside count towards the width. An empty caption leaves no width but keeps
        // the height of a line.
        form->Label2->SetCaption(" und ersetzen  durch : ");
        QCOMPARE(label->size(), QSize(110, 14));
        form->Label2->SetCaption("");
        QCOMPARE(label->size(), QSize(0, 14));
    }

    void imageAtNaturalSizeFromTheCorner() {
        TTestForm* form = Build();
        QCOMPARE(form->Image1->Width(), 16);
        QCOMPARE(form->Image1->Height(), 12);
        const QImage window = GrabWindow(form->Widget());
        // Red on the left half, blue on the right, not stretched over 300 x 300.
        QVERIFY(qRed(window.pixel(17, 17)) > 150 && qBlue(window.pixel(17, 17)) < 60);
        // From its corner at 16,16 the picture covers x 16 to 31 and y 16 to 27. This point is
        // just inside the opposite corner, and x 33 in the next check is already past the right
        // edge.
        QVERIFY(qBlue(window.pixel(30, 26)) > 150 && qRed(window.pixel(30, 26)) < 60);
        QCOMPARE(window.pixel(33, 17), ToQColor(clBackground).rgb());
    }

    void toolWindowFrameCaptionAndPlace() {
        TTestForm* form = Build();
        QWidget* window = form->Widget();
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(window->windowType(), Qt::Window);
        // Equal smallest and largest sizes keep the user from resizing the window.
        QCOMPARE(window->minimumSize(), QSize(638, 408));
        QCOMPARE(window->maximumSize(), QSize(638, 408));
        QCOMPARE(window->windowTitle(), FromUtf8(TestCaption));
        // The position is that of the outer frame, title bar and borders included, not of the
        // client area.
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(184, 168));
    }
};

TOOLKIT_TEST_MAIN(LayoutTest)

#include "LayoutTest.moc"
