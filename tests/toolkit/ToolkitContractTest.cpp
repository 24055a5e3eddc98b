// What the toolkit's public headers promise, on whichever backend the program is built with:
// a form built from its description (fields, creation handler, parents, places, texts),
// mistakes in the description, shown and hidden, enabled, texts, a label's size. Only the
// public headers are used here; each backend's main initialises the application object once,
// and each backend's own tests read the native windows.

#include "TestForm.h"
#include "toolkit/SpeedButton.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

// The text a control shows, through its own kind's accessor; empty for kinds without one.
std::string TextOf(TObject* control) {
    // Each cast gives nullptr for a control of another kind, so an image or a speed button falls
    // through to the empty string at the end. ControlEntryTest compares against that empty string
    // for the kinds whose hasText is false.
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

// Every case leaves no form behind.
class ToolkitContractTest : public testing::Test {
protected:
    void TearDown() override {
        // The application object lives for the whole run, so a form left here would still be there
        // when the next case creates its own.
        Application->DestroyForms();
        // The global pointer outlives the form it named. Without the reset it would dangle until
        // the next CreateForm sets it.
        TestForm = nullptr;
    }
};

// Gives each case a fresh form made from TestLayout and TestClass. gtest makes a new fixture
// object per case, so changes to texts or visibility do not carry over, and form_ needs no reset
// of its own.
class ContractFormTest : public ToolkitContractTest {
protected:
    void SetUp() override {
        Application->CreateForm(TestForm, TestLayout(), TestClass());
        // Copied only after CreateForm has returned, because that call is what fills TestForm.
        form_ = TestForm;
    }
    TTestForm* form_ = nullptr;
};

TEST_F(ContractFormTest, CreateFormBindsTheFieldsAndRunsTheCreationHandlerOnTheWholeForm) {
    EXPECT_EQ(form_, Application->MainForm());
    EXPECT_EQ(form_->edit2, form_->FindControl<TEdit>("edit2"));
    EXPECT_EQ(form_->Button4, form_->FindControl<TButton>("Button4"));
    EXPECT_EQ(form_->OpenDialog1, form_->FindControl<TOpenDialog>("OpenDialog1"));
    EXPECT_EQ(form_->FindControl<TLabel>("edit2"), nullptr) << "a name of another kind";
    EXPECT_EQ(form_->FindControl<TEdit>("nothing"), nullptr);
    EXPECT_EQ(form_->edit2->Parent(), form_);
    EXPECT_EQ(form_->Button3->Parent(), form_->Panel1);
    EXPECT_EQ(form_->Button4->Parent(), form_->Panel2);
    // FormCreate recorded both flags while CreateForm was still running. Reading TestForm and the
    // fields here would prove nothing about the order, since by now they are set either way.
    EXPECT_TRUE(form_->referenceSetInCreate);
    EXPECT_TRUE(form_->fieldsSetInCreate);
    EXPECT_TRUE(form_->Visible());
}

TEST_F(ContractFormTest, FormTakesItsCaptionClientSizeAndPlace) {
    EXPECT_EQ(form_->Caption(), TestCaption);
    EXPECT_EQ(form_->ClientWidth(), 638);
    EXPECT_EQ(form_->ClientHeight(), 408);
    // Size and place are measured differently: Width and Height leave the frame out, while Left
    // and Top are those of the framed window. Left plus Width is therefore not the right edge on
    // the screen.
    EXPECT_EQ(form_->Width(), 638) << "a form's width is its client area's";
    EXPECT_EQ(form_->Height(), 408);
    EXPECT_EQ(form_->Left(), 184) << "the outer corner, frame included";
    EXPECT_EQ(form_->Top(), 168);
    EXPECT_EQ(form_->BorderStyle(), TBorderStyle::bsToolWindow);
}

// What one control of TestLayout must report. Places count from the parent: Button3 answers 200,
// 72 although Panel1 itself stands at 300, 16, so a backend that reported places in the form would
// fail.
struct PlaceCase {
    const char* name;
    int left, top, width, height;
    const char* text;
};

// gtest finds this operator through the parameter's namespace and prints the name in its messages
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PlaceCase& place) {
    return out << place.name;
}

class ControlPlaceTest : public ContractFormTest, public testing::WithParamInterface<PlaceCase> {};

// Places in the parent's client area; a panel's children lie in the panel.
TEST_P(ControlPlaceTest, ControlTakesItsPlaceAndText) {
    const PlaceCase& expected = GetParam();
    auto* control = form_->FindControl<TControl>(expected.name);
    // A fatal check, since the lines below go through the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Left(), expected.left);
    EXPECT_EQ(control->Top(), expected.top);
    EXPECT_EQ(control->Width(), expected.width);
    EXPECT_EQ(control->Height(), expected.height);
    EXPECT_EQ(TextOf(control), expected.text);
}

// The numbers repeat those of TestLayout and have to change with them. The control's name also
// becomes the end of the test's name, so it must be unique here and made of characters gtest
// accepts. Button4 covers a control whose panel is hidden.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlPlaceTest,
    testing::Values(PlaceCase{"edit2", 40, 152, 233, 21, ""},
                    PlaceCase{"Edit3", 40, 192, 233, 21, ""},
                    PlaceCase{"Button1", 40, 288, 161, 33, "suchen und ersetzen"},
                    PlaceCase{"Button2", 40, 232, 161, 33, "erstmal nur suchen"},
                    PlaceCase{"Panel1", 300, 16, 300, 200, "Panel1"},
                    PlaceCase{"Button3", 200, 72, 89, 33, "danke"},
                    PlaceCase{"Memo1", 16, 16, 200, 33, "Memo1"},
                    PlaceCase{"Button4", 10, 10, 80, 30, "aha !"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContractFormTest, VisibleIsTheControlsOwnFlagAndShowingAsksEveryParent) {
    EXPECT_FALSE(form_->Panel2->Visible());
    EXPECT_TRUE(form_->Button4->Visible());
    EXPECT_FALSE(form_->Button4->Showing()) << "its panel is hidden";
    // Button4's own flag was true all along, so showing the panel alone is enough to make it show.
    form_->Panel2->Show();
    EXPECT_TRUE(form_->Button4->Showing());
    // The button is now hidden by its own flag before the panel goes through a hide and a show. A
    // backend that showed all children along with the panel would turn the button's flag back on
    // and fail below.
    form_->Button4->Hide();
    form_->Panel2->Hide();
    form_->Panel2->Show();
    EXPECT_FALSE(form_->Button4->Visible()) << "showing the panel again leaves it hidden";
    EXPECT_FALSE(form_->Button4->Showing());
    EXPECT_TRUE(form_->Panel2->Showing());
}

TEST_F(ContractFormTest, SetEnabledIsWhatEnabledTells) {
    EXPECT_TRUE(form_->Edit3->Enabled());
    form_->Edit3->SetEnabled(false);
    EXPECT_FALSE(form_->Edit3->Enabled());
    form_->Edit3->SetEnabled(true);
    EXPECT_TRUE(form_->Edit3->Enabled());
}

TEST_F(ContractFormTest, LabelTakesTheSizeOfItsText) {
    TLabel& label = *form_->Label2;
    EXPECT_EQ(label.Caption(), " suchen : ");
    EXPECT_EQ(label.Left(), 40);
    EXPECT_EQ(label.Top(), 150);
    // Widths depend on the fonts installed, so the case keeps the measured size and compares
    // against it instead of expecting exact numbers.
    const int width = label.Width();
    const int height = label.Height();
    EXPECT_GT(width, 20);
    // The font's Height is -11, which in the Windows convention asks for characters 11 pixels
    // high, so a line cannot be lower than that.
    EXPECT_GE(height, 11) << "one line of the font";
    label.SetCaption(" und ersetzen  durch : ");
    EXPECT_GT(label.Width(), width);
    EXPECT_EQ(label.Height(), height);
    label.SetCaption("");
    // With no text the width must fall to exactly 0, with no margin left over. The height is not
    // checked for this case.
    EXPECT_EQ(label.Width(), 0);
    EXPECT_EQ(label.Left(), 40) << "it grows and shrinks from its left edge";
}

// One text for one control. The label names the test, because several cases share edit2, and text
// is a std::string so that long values can be put together in the table.
struct TextCase {
    const char* label;
    const char* control;
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << c.label;
}

class TextTest : public ContractFormTest, public testing::WithParamInterface<TextCase> {};

// The text replaces a longer one whole, and comes back byte for byte.
TEST_P(TextTest, TextComesBackAsSet) {
    TObject* control = form_->FindComponent(GetParam().control);
    const auto set = [control](const std::string& text) {
        // An edit and a memo are set through their own classes, so the control is looked up as a
        // plain object and told apart here.
        if (auto* edit = dynamic_cast<TEdit*>(control)) {
            edit->SetText(text);
        } else {
            // The cast to a reference throws std::bad_cast for any other kind, so a case that
            // names the wrong control fails instead of passing unset.
            dynamic_cast<TMemo&>(*control).SetText(text);
        }
    };
    set(std::string(500, 'a') + " lang");
    set(GetParam().text);
    EXPECT_EQ(TextOf(control), GetParam().text);
}

// 40000 characters lie past 32767, the default maximum of Qt's line edit, and the umlauts at the
// end would be the first to go if the text were cut. MemoTwoLines sets a bare line feed and
// expects it back, although a Windows edit control breaks lines at a carriage return and line
// feed.
INSTANTIATE_TEST_SUITE_P(Texts, TextTest,
                         testing::Values(TextCase{"EditUmlauts", "edit2", "überarbeite äöß"},
                                         TextCase{"EditWithoutLengthLimit", "edit2",
                                                  std::string(40000, 'x') + "grüße"},
                                         TextCase{"EditEmpty", "edit2", ""},
                                         TextCase{"MemoReplacedWhole", "Memo1", "überarbeite x"},
                                         TextCase{"MemoTwoLines", "Memo1", "eins\nzwei"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The parameter picks what is hidden: true hides Panel1 around the memo, false the memo itself.
class HiddenMemoTest : public ContractFormTest, public testing::WithParamInterface<bool> {};

// A box hidden itself or through its panel keeps the text set meanwhile for when it shows.
TEST_P(HiddenMemoTest, HiddenMemoKeepsItsTextUntilShown) {
    TMemo& memo = *form_->Memo1;
    // The cast gives both branches the common type TControl; TPanel and TMemo do not convert to
    // each other.
    TControl& hidden = GetParam() ? *form_->Panel1 : static_cast<TControl&>(memo);
    memo.SetText("gelesen");
    hidden.Hide();
    EXPECT_EQ(memo.Text(), "gelesen");
    // This text is set while nothing shows, so it must replace the one from before the hiding,
    // both when read at once and after the showing.
    memo.SetText("neu, noch verborgen");
    EXPECT_EQ(memo.Text(), "neu, noch verborgen");
    hidden.Show();
    EXPECT_EQ(memo.Text(), "neu, noch verborgen");
}

INSTANTIATE_TEST_SUITE_P(Hiding, HiddenMemoTest, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ItsPanel" : "TheBox");
});

// One kind for BuildOneControl. hasText tells whether TextOf can read a text from that kind, not
// whether the entry sets one: the entry always sets "Inhalt".
struct EntryCase {
    const char* label;
    TControlKind kind;
    bool hasText;
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) {
    return out << c.label;
}

class ControlEntryTest : public ToolkitContractTest,
                         public testing::WithParamInterface<EntryCase> {};

// Every kind of control takes its entry's bounds and text, as far as the kind has a text,
// and one that is not auto-sized keeps its bounds.
TEST_P(ControlEntryTest, ControlTakesItsEntry) {
    // A form of the case's own, not made through CreateForm. It stays in scope for as long as the
    // control is read.
    TForm form;
    TControl* control = BuildOneControl(form, GetParam().kind);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Left(), 12);
    EXPECT_EQ(control->Top(), 34);
    // 156 x 78 is far more than "Inhalt" needs at this font size, so a label that sized itself in
    // spite of AutoSize being false would be noticed.
    EXPECT_EQ(control->Width(), 156);
    EXPECT_EQ(control->Height(), 78);
    EXPECT_EQ(TextOf(control), GetParam().hasText ? "Inhalt" : "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ControlEntryTest,
                         testing::Values(EntryCase{"Label", TControlKind::Label, true},
                                         EntryCase{"Button", TControlKind::Button, true},
                                         EntryCase{"Edit", TControlKind::Edit, true},
                                         EntryCase{"Memo", TControlKind::Memo, true},
                                         EntryCase{"Panel", TControlKind::Panel, true},
                                         EntryCase{"Image", TControlKind::Image, false},
                                         EntryCase{"SpeedButton", TControlKind::SpeedButton,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.label); });

// One mistake to put into a correct layout. plant is a plain function pointer, so the lambdas in
// the table cannot capture anything.
struct MistakeCase {
    const char* label;
    void (*plant)(TFormDescription&);
    const char* named; // what the message must name
};

std::ostream& operator<<(std::ostream& out, const MistakeCase& c) {
    return out << c.label;
}

class MistakeTest : public ToolkitContractTest, public testing::WithParamInterface<MistakeCase> {};

// Mistakes in the description or the class table, each as the start-up sees it.
TEST_P(MistakeTest, MistakeInTheDescriptionStopsStartUpNamingIt) {
    TFormDescription layout = TestLayout();
    // Only this case's copy of the layout is changed; TestClass stays as it is.
    GetParam().plant(layout);
    try {
        Application->CreateForm(TestForm, layout, TestClass());
        // Reached only when CreateForm accepted the mistake. FAIL records the failure and returns
        // without throwing, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().named), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, MistakeTest,
    testing::Values(MistakeCase{"HandlerMissing",
                                [](TFormDescription& layout) {
                                    // The index counts the entries of TestLayout: Edit3, edit2,
                                    // Label2, then Button2 at 3. An entry added before it would
                                    // move the mistake to another control.
                                    layout.Controls[3].OnClick = "FehltClick"; // Button2
                                },
                                "FehltClick"},
                    MistakeCase{"ControlMissingFromTheClass",
                                [](TFormDescription& layout) {
                                    layout.Controls.push_back(
                                        {.Kind = TControlKind::Label, .Name = "Extra1"});
                                },
                                "Extra1"},
                    MistakeCase{"CreationHandlerMissing",
                                [](TFormDescription& layout) { layout.OnCreate = "FehltCreate"; },
                                "FehltCreate"},
                    MistakeCase{"ParentUnknown",
                                [](TFormDescription& layout) {
                                    // Extra2 has no field in TestClass either, as Extra1 above.
                                    // The case passes only if the message names the missing
                                    // parent, so reporting the field alone is not enough.
                                    layout.Controls.push_back({.Kind = TControlKind::Label,
                                                               .Name = "Extra2",
                                                               .Parent = "Panel9"});
                                },
                                "Panel9"}),
    [](const auto& info) { return std::string(info.param.label); });

// Its field has the name of the layout's edit but the type of a label, so the binding can fail
// only on the kind.
struct TWrongKindForm : TForm {
    TLabel* edit2 = nullptr;
};

TEST_F(ToolkitContractTest, FieldOfAnotherKindStopsStartUp) {
    TFormDescription layout;
    layout.Name = "WrongKind";
    layout.Controls = {{.Kind = TControlKind::Edit, .Name = "edit2"}};
    // A local pointer takes the form, so TestForm stays untouched. The handler list below is
    // empty, as the layout names no handler.
    TWrongKindForm* form = nullptr;
    EXPECT_THROW(
        Application->CreateForm(
            form, layout, TFormClass<TWrongKindForm>{{Field("edit2", &TWrongKindForm::edit2)}, {}}),
        std::runtime_error);
}

} // namespace
