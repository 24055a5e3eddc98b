// The picture button, read from the pixels the window shows.

#include "toolkit/SpeedButton.h"

#include "ToolkitTest.h"
#include "tests/support/EventQueue.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>

namespace {

// Checks a glyph button by its drawn pixels, its click count and its accessibility interface. A
// synthetic four-cell picture gives each state its own colour, so one pixel tells which cell was
// painted and neighbouring pixels tell where. Before each test function or data row a fresh form
// with one button is built through the toolkit's layout and bindings, and the picture is set
// afterwards. Mouse events go straight to the button's widget in its own coordinates, while pixels
// are read in window coordinates, 10 further right and down.
constexpr int CellWidth = 20;
constexpr int CellHeight = 10;
// The button lies at 10,10 in the window, 40 x 30, so its cell starts at 20,20.
constexpr int ButtonLeft = 10, ButtonTop = 10, ButtonWidth = 40, ButtonHeight = 30;
constexpr int CellLeft = ButtonLeft + (ButtonWidth - CellWidth) / 2;
constexpr int CellTop = ButtonTop + (ButtonHeight - CellHeight) / 2;

// Differs from the four cell colours, so a marker pixel left visible cannot be mistaken for the
// cell around it.
const QRgb Marker = qRgb(255, 0, 255);
const QRgb CellColours[4] = {qRgb(200, 0, 0), qRgb(128, 128, 128), qRgb(0, 0, 120),
                             qRgb(240, 230, 100)};

// Four flat cells; each has the marker colour in its bottom-left pixel and at 5,5.
std::string GlyphStrip() {
    // The format has no alpha channel, so transparency can come only from the marker colour. The
    // strip is 80 x 10, and cell 2, for example, covers columns 40 to 59.
    QImage strip(CellWidth * 4, CellHeight, QImage::Format_RGB888);
    for (int cell = 0; cell < 4; ++cell) {
        for (int y = 0; y < CellHeight; ++y) {
            for (int x = 0; x < CellWidth; ++x) {
                strip.setPixel(cell * CellWidth + x, y, CellColours[cell]);
            }
        }
        strip.setPixel(cell * CellWidth, CellHeight - 1, Marker);
        strip.setPixel(cell * CellWidth + 5, 5, Marker);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // BMP keeps the exact colours, which the pixel comparisons need; a lossy format would blur
    // them.
    strip.save(&buffer, "BMP");
    return bytes.toStdString();
}

class TButtonForm : public TForm {
public:
    TSpeedButton* SpeedButton1 = nullptr;
    int clicks = 0;
    void SpeedButton1Click(TObject*) { ++clicks; }
};

// Down is reached by a mouse press, HeldDown by the Down property with a group index set.
enum class Look { Up, Disabled, Down, HeldDown };

} // namespace

class SpeedButtonTest : public QObject {
    Q_OBJECT

    TButtonForm* form_ = nullptr;

    QWidget* Button() const { return form_->SpeedButton1->Widget(); }
    // Grabs the window anew on each call, so it shows the state after the events sent so far.
    QRgb At(int x, int y) const { return GrabWindow(form_->Widget()).pixel(x, y); }

    // Qt reports the buttons still held after the event: none on release, the left one on press
    // and move. A move names no button as its cause. The event is delivered before the call
    // returns, so the caller can check at once.
    void Mouse(QEvent::Type type, QPoint at) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, Button()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(Button(), &event);
    }
    void Press() { Mouse(QEvent::MouseButtonPress, {20, 15}); }
    void MoveTo(QPoint at) { Mouse(QEvent::MouseMove, at); }
    void Release(QPoint at) { Mouse(QEvent::MouseButtonRelease, at); }

private slots:
    void init() {
        TFormDescription layout;
        layout.Name = "ButtonForm";
        layout.ClientWidth = 100;
        layout.ClientHeight = 60;
        layout.Controls = {{.Kind = TControlKind::SpeedButton,
                            .Name = "SpeedButton1",
                            .Left = ButtonLeft,
                            .Top = ButtonTop,
                            .Width = ButtonWidth,
                            .Height = ButtonHeight,
                            .NumGlyphs = 4,
                            .ShowHint = true,
                            .OnClick = "SpeedButton1Click"}};
        Application->CreateForm(
            form_, layout,
            TFormClass<TButtonForm>{
                {Field("SpeedButton1", &TButtonForm::SpeedButton1)},
                {Handler("SpeedButton1Click", &TButtonForm::SpeedButton1Click)}});
        // Possible only now, as creating the form is what binds SpeedButton1.
        form_->SpeedButton1->SetGlyph(GlyphStrip());
    }
    void cleanup() { Application->DestroyForms(); }

    void cellForState_data() {
        QTest::addColumn<Look>("look");
        QTest::addColumn<int>("cell");
        // The shift is in pixels, right and down alike: both pressed looks move the cell by 1.
        // Only the disabled look keeps the marker pixels visible.
        QTest::addColumn<int>("shift");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("up") << Look::Up << 0 << 0 << true;
        QTest::newRow("disabled") << Look::Disabled << 1 << 0 << false;
        QTest::newRow("down") << Look::Down << 2 << 1 << true;
        QTest::newRow("held down") << Look::HeldDown << 3 << 1 << true;
    }
    void cellForState() {
        QFETCH(Look, look);
        QFETCH(int, cell);
        QFETCH(int, shift);
        QFETCH(bool, transparent);
        if (look == Look::Disabled) {
            form_->SpeedButton1->SetEnabled(false);
        }
        if (look == Look::Down) {
            Press();
        }
        if (look == Look::HeldDown) {
            form_->SpeedButton1->SetGroupIndex(1);
            form_->SpeedButton1->SetDown(true);
        }
        const QImage window = GrabWindow(form_->Widget());
        // For a pressed look the cell starts at 21,21 and covers columns 21 to 40, so columns 20
        // and 41 must show the face. Unshifted, it covers 20 to 39.
        const int left = CellLeft + shift, top = CellTop + shift;
        const QRgb face = ToQColor(clBtnFace).rgb();
        // Offset 10,2 lies clear of both marker pixels, at 5,5 and 0,9.
        QCOMPARE(window.pixel(left + 10, top + 2), CellColours[cell]);
        // The cell's first and last columns: they show where the cell was drawn.
        QCOMPARE(window.pixel(left, top + 2), CellColours[cell]);
        QCOMPARE(window.pixel(left + CellWidth - 1, top + 2), CellColours[cell]);
        QCOMPARE(window.pixel(left - 1, top + 2), face);
        QCOMPARE(window.pixel(left + CellWidth, top + 2), face);
        // Pixels of the bottom-left colour let the face through.
        const QRgb marker = transparent ? face : Marker;
        QCOMPARE(window.pixel(left + 5, top + 5), marker);
        QCOMPARE(window.pixel(left, top + CellHeight - 1), marker);
        // The frame: raised (light top-left edge) or pressed (shadowed top-left edge).
        const TColor edge = shift == 1 ? clBtnShadow : clBtnHighlight;
        QCOMPARE(window.pixel(ButtonLeft + 5, ButtonTop), ToQColor(edge).rgb());
        QCOMPARE(window.pixel(ButtonLeft, ButtonTop + 5), ToQColor(edge).rgb());
        // Only this look came from a mouse press, so only it needs a release before the form is
        // destroyed.
        if (look == Look::Down) {
            Release({20, 15});
        }
    }

    void clickOnReleaseOverTheButton() {
        Press();
        QCOMPARE(form_->clicks, 0);
        // 39,29 is the last pixel inside the 40 x 30 button, so the edge still counts as over it.
        Release({39, 29});
        QCOMPARE(form_->clicks, 1);
        QCOMPARE(At(CellLeft + 10, CellTop + 2), CellColours[0]);
    }

    void releaseElsewhereGivesNoClick() {
        Press();
        // x 60 is past the button's width of 40 but still inside the window, at 70,25.
        MoveTo({60, 15});
        Release({60, 15});
        QCOMPARE(form_->clicks, 0);
        QCOMPARE(At(CellLeft + 10, CellTop + 2), CellColours[0]);
        // The cell's first column separates the positions: a cell still shifted would leave the
        // face colour here.
        QCOMPARE(At(CellLeft, CellTop + 2), CellColours[0]);
    }

    void movingOffAndBackWhileHeld() {
        Press();
        // 11,3 from the unshifted corner is pixel 10,2 of the shifted cell.
        QCOMPARE(At(CellLeft + 11, CellTop + 3), CellColours[2]);
        MoveTo({-5, 15});
        QCOMPARE(At(CellLeft + 10, CellTop + 2), CellColours[0]);
        QCOMPARE(At(CellLeft, CellTop + 2), CellColours[0]);
        MoveTo({20, 15});
        QCOMPARE(At(CellLeft + 11, CellTop + 3), CellColours[2]);
        QCOMPARE(At(CellLeft, CellTop + 2), ToQColor(clBtnFace).rgb());
        Release({20, 15});
        // Leaving the button did not end the press, so coming back before the release still gives
        // one click.
        QCOMPARE(form_->clicks, 1);
    }

    // A screen reader sees a push button and presses it with its one action, which clicks
    // the button as the mouse does; it offers no focus action and no key.
    void screenReaderPressesIt() {
        form_->SpeedButton1->SetAccessibleName("START");
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Button());
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QString("START"));
        QAccessibleActionInterface* actions = button->actionInterface();
        QVERIFY(actions != nullptr);
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        QVERIFY(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()).isEmpty());
        // Asks for an action that is not in the list; the focus check below shows that it had no
        // effect.
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE_WITH_TIMEOUT(form_->clicks, 1, testsupport::EventWaitMilliseconds);
        QVERIFY(!Button()->hasFocus());

        form_->SpeedButton1->SetEnabled(false);
        // The count is compared only after the queue has run; otherwise it would still be 1 merely
        // because the press had not arrived.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(testsupport::WaitForQueuedEvents()); // the press is queued
        QCOMPARE(form_->clicks, 1);
    }

    void takesNoFocusAndShowsNoHint() {
        QCOMPARE(Button()->focusPolicy(), Qt::NoFocus);
        // A full click comes first, since clicking is what would move the focus to a widget that
        // accepts it.
        Press();
        Release({20, 15});
        QVERIFY(!Button()->hasFocus());
        QVERIFY(Button()->toolTip().isEmpty());
        // The property keeps the true value from the layout even though the widget has no tooltip.
        QVERIFY(form_->SpeedButton1->ShowHint());
    }
};

// Supplies main, which initializes the application object before the test object exists and shuts
// it down after that object is gone.
TOOLKIT_TEST_MAIN(SpeedButtonTest)

#include "SpeedButtonTest.moc"
