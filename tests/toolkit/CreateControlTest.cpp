// Every kind of control takes its entry's bounds, font colour, colour and text, as far as the
// kind has them, and a control that is not auto-sized keeps its bounds.

#include "ToolkitTest.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Label.h"
#include "toolkit/Memo.h"
#include "toolkit/Panel.h"
#include "toolkit/qt/QtSupport.h"

#include <QPalette>

Q_DECLARE_METATYPE(TControlKind)

namespace {

constexpr int NoRole = -1;

// The text a control shows, through its own kind's accessor; empty for kinds without one.
std::string TextOf(TObject* control) {
    if (auto* label = dynamic_cast<TLabel*>(control)) {
        return label->Caption();
    }
    if (auto* button = dynamic_cast<TButton*>(control)) {
        return button->Caption();
    }
    if (auto* edit = dynamic_cast<TEdit*>(control)) {
        return edit->Text();
    }
    if (auto* memo = dynamic_cast<TMemo*>(control)) {
        return memo->Text();
    }
    if (auto* panel = dynamic_cast<TPanel*>(control)) {
        return panel->Caption();
    }
    return {};
}

} // namespace

class CreateControlTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Application->DestroyForms(); }

    void controlTakesItsEntry_data() {
        QTest::addColumn<TControlKind>("kind");
        QTest::addColumn<int>("fontRole");
        QTest::addColumn<int>("colorRole");
        QTest::addColumn<bool>("hasText");
        using K = TControlKind;
        QTest::newRow("label") << K::Label << int(QPalette::WindowText) << int(QPalette::Window)
                               << true;
        QTest::newRow("button") << K::Button << int(QPalette::ButtonText) << NoRole << true;
        QTest::newRow("edit") << K::Edit << int(QPalette::Text) << NoRole << true;
        QTest::newRow("memo") << K::Memo << int(QPalette::Text) << int(QPalette::Base) << true;
        QTest::newRow("panel") << K::Panel << int(QPalette::WindowText) << int(QPalette::Window)
                               << true;
        QTest::newRow("image") << K::Image << NoRole << NoRole << false;
        QTest::newRow("speed button") << K::SpeedButton << NoRole << NoRole << false;
    }
    void controlTakesItsEntry() {
        QFETCH(TControlKind, kind);
        QFETCH(int, fontRole);
        QFETCH(int, colorRole);
        QFETCH(bool, hasText);
        TFormDescription layout;
        layout.Name = "EntryForm";
        layout.ClientWidth = 300;
        layout.ClientHeight = 200;
        layout.Controls = {{.Kind = kind,
                            .Name = "Control1",
                            .Left = 12,
                            .Top = 34,
                            .Width = 156,
                            .Height = 78,
                            .Text = "Inhalt",
                            .Font = TFont{.Name = "Arial", .Height = -11, .Color = clRed},
                            .Color = clBlue,
                            .AutoSize = false}};
        TObject* made = nullptr;
        TFormBindings bindings;
        bindings.Fields = {{"Control1", [&made](TObject* object) {
                                made = object;
                                return true;
                            }}};
        TForm form;
        BuildForm(form, layout, bindings);
        auto* control = dynamic_cast<TControl*>(made);
        QVERIFY(control != nullptr);
        QCOMPARE(control->Widget()->geometry(), QRect(12, 34, 156, 78));
        const QPalette palette = control->Widget()->palette();
        if (fontRole != NoRole) {
            QCOMPARE(palette.color(QPalette::ColorRole(fontRole)), ToQColor(clRed));
        }
        if (colorRole != NoRole) {
            QCOMPARE(palette.color(QPalette::ColorRole(colorRole)), ToQColor(clBlue));
        }
        QCOMPARE(TextOf(made), hasText ? std::string("Inhalt") : std::string());
    }
};

TOOLKIT_TEST_MAIN(CreateControlTest)

#include "CreateControlTest.moc"
