#pragma once

// The test windows the backend-neutral contract, the Qt and the Windows tests build: a search
// field over a label, two buttons, two panels with children (the second hidden), a file dialog;
// and a form with one control. Only the public toolkit headers are used, so every backend can
// build them.

#include "toolkit/Application.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Image.h"
#include "toolkit/Label.h"
#include "toolkit/Layout.h"
#include "toolkit/Memo.h"
#include "toolkit/OpenDialog.h"
#include "toolkit/Panel.h"

#include <functional>
#include <string>

inline const std::string TestCaption = "\"Velmora\" -  Programm zum Ersetzen von Fragmenten.";

class TTestForm;
inline TTestForm* TestForm = nullptr;
// Runs inside the creation handler, once the controls exist and before the form shows.
inline std::function<void(TTestForm&)> WhileCreating;
// Runs on each click of Button1 once it is counted; what it throws escapes the handler.
inline std::function<void(TTestForm&)> WhenButton1Clicked;

class TTestForm : public TForm {
public:
    TOpenDialog* OpenDialog1 = nullptr;
    TLabel* Label2 = nullptr;
    TEdit* Edit3 = nullptr;
    TEdit* edit2 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button1 = nullptr;
    TPanel* Panel1 = nullptr;
    TButton* Button3 = nullptr;
    TMemo* Memo1 = nullptr;
    TPanel* Panel2 = nullptr;
    TButton* Button4 = nullptr;
    // Bound only by a layout that adds it (TestLayout has no picture).
    TImage* Image1 = nullptr;

    int clicks = 0;
    bool referenceSetInCreate = false;
    bool fieldsSetInCreate = false;

    void Button1Click(TObject*) {
        ++clicks;
        if (WhenButton1Clicked) {
            WhenButton1Clicked(*this);
        }
    }
    void FormCreate(TObject*) {
        referenceSetInCreate = TestForm == this;
        fieldsSetInCreate = Button4 != nullptr && OpenDialog1 != nullptr;
        if (WhileCreating) {
            WhileCreating(*this);
        }
    }
};

// Edit3 comes before edit2 and Button2 before Button1, so that the layout's order is not
// their tab order; Label2 is listed after edit2 and overlaps its top edge; Panel2 starts
// hidden.
inline TFormDescription TestLayout() {
    TFormDescription layout;
    layout.Name = "TestForm";
    layout.Caption = TestCaption;
    layout.Left = 184;
    layout.Top = 168;
    layout.ClientWidth = 638;
    layout.ClientHeight = 408;
    layout.Color = clBackground;
    layout.BorderStyle = TBorderStyle::bsToolWindow;
    layout.OnCreate = "FormCreate";
    using K = TControlKind;
    layout.Controls = {
        {.Kind = K::Edit,
         .Name = "Edit3",
         .Left = 40,
         .Top = 192,
         .Width = 233,
         .Height = 21,
         .TabOrder = 1},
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
         .Text = " suchen : ",
         .Font = TFont{.Name = "Arial", .Height = -11, .Color = clWhite},
         .Color = clBlue,
         .AutoSize = true},
        {.Kind = K::Button,
         .Name = "Button2",
         .Left = 40,
         .Top = 232,
         .Width = 161,
         .Height = 33,
         .Text = "erstmal nur suchen",
         .TabOrder = 3},
        {.Kind = K::Button,
         .Name = "Button1",
         .Left = 40,
         .Top = 288,
         .Width = 161,
         .Height = 33,
         .Text = "suchen und ersetzen",
         .TabOrder = 2,
         .OnClick = "Button1Click"},
        {.Kind = K::Panel,
         .Name = "Panel1",
         .Left = 300,
         .Top = 16,
         .Width = 300,
         .Height = 200,
         .Text = "Panel1",
         .TabOrder = 4},
        {.Kind = K::Button,
         .Name = "Button3",
         .Parent = "Panel1",
         .Left = 200,
         .Top = 72,
         .Width = 89,
         .Height = 33,
         .Text = "danke",
         .TabOrder = 1},
        {.Kind = K::Memo,
         .Name = "Memo1",
         .Parent = "Panel1",
         .Left = 16,
         .Top = 16,
         .Width = 200,
         .Height = 33,
         .Text = "Memo1",
         .TabOrder = 0},
        {.Kind = K::Panel,
         .Name = "Panel2",
         .Left = 300,
         .Top = 230,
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

inline TFormClass<TTestForm> TestClass() {
    using F = TTestForm;
    return {{Field("OpenDialog1", &F::OpenDialog1), Field("Label2", &F::Label2),
             Field("Edit3", &F::Edit3), Field("edit2", &F::edit2), Field("Button2", &F::Button2),
             Field("Button1", &F::Button1), Field("Panel1", &F::Panel1),
             Field("Button3", &F::Button3), Field("Memo1", &F::Memo1), Field("Panel2", &F::Panel2),
             Field("Button4", &F::Button4)},
            {Handler("Button1Click", &F::Button1Click), Handler("FormCreate", &F::FormCreate)}};
}

// One control of the kind on form, from an entry that sets every property: bounds 12, 34,
// 156 x 78, the text "Inhalt", a red Arial font, blue, not auto-sized. nullptr when what the
// entry made is no control.
inline TControl* BuildOneControl(TForm& form, TControlKind kind) {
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
    BuildForm(form, layout, bindings);
    return dynamic_cast<TControl*>(made);
}
