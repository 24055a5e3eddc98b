// Every kind of control takes its entry's font colour and colour into the roles of its Qt
// palette, as far as the kind has them; its bounds and text are in ToolkitContractTest.cpp.

#include "TestForm.h"
#include "ToolkitTest.h"
#include "toolkit/qt/QtSupport.h"

#include <QPalette>

Q_DECLARE_METATYPE(TControlKind)

namespace {

constexpr int NoRole = -1;

} // namespace

class CreateControlTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Application->DestroyForms(); }

    void controlTakesItsColours_data() {
        QTest::addColumn<TControlKind>("kind");
        QTest::addColumn<int>("fontRole");
        QTest::addColumn<int>("colorRole");
        using K = TControlKind;
        QTest::newRow("label") << K::Label << int(QPalette::WindowText) << int(QPalette::Window);
        QTest::newRow("button") << K::Button << int(QPalette::ButtonText) << NoRole;
        QTest::newRow("edit") << K::Edit << int(QPalette::Text) << NoRole;
        QTest::newRow("memo") << K::Memo << int(QPalette::Text) << int(QPalette::Base);
        QTest::newRow("panel") << K::Panel << int(QPalette::WindowText) << int(QPalette::Window);
    }
    void controlTakesItsColours() {
        QFETCH(TControlKind, kind);
        QFETCH(int, fontRole);
        QFETCH(int, colorRole);
        TForm form;
        TControl* control = BuildOneControl(form, kind);
        QVERIFY(control != nullptr);
        const QPalette palette = control->Widget()->palette();
        if (fontRole != NoRole) {
            QCOMPARE(palette.color(QPalette::ColorRole(fontRole)), ToQColor(clRed));
        }
        if (colorRole != NoRole) {
            QCOMPARE(palette.color(QPalette::ColorRole(colorRole)), ToQColor(clBlue));
        }
    }
};

TOOLKIT_TEST_MAIN(CreateControlTest)

#include "CreateControlTest.moc"
