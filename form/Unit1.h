/*
 * Declares the window class through which the rest of the program reaches its controls. The passes
 * read edit2 and Edit3, the file choice drives OpenDialog1, and the status lines go to the three
 * memos.
 */
#pragma once

#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Form.h"
#include "toolkit/Image.h"
#include "toolkit/Label.h"
#include "toolkit/Memo.h"
#include "toolkit/OpenDialog.h"
#include "toolkit/Panel.h"
#include "toolkit/SpeedButton.h"

// The one window. Its controls are built from the layout and owned by the window; the
// members only refer to them.
class TForm1 : public TForm {
public:
    // The layout finds members and handlers by name, so a renamed one must be renamed in the
    // layout too.
    TOpenDialog* OpenDialog1 = nullptr;
    TEdit* edit2 = nullptr;
    TEdit* Edit3 = nullptr;
    TButton* Button1 = nullptr;
    TImage* Image1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TButton* Button2 = nullptr;
    TPanel* Panel1 = nullptr;
    TImage* Image2 = nullptr;
    TMemo* Memo1 = nullptr;
    TButton* Button3 = nullptr;
    TMemo* Memo2 = nullptr;
    TMemo* Memo3 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TPanel* Panel2 = nullptr;
    TImage* Image3 = nullptr;
    TButton* Button4 = nullptr;

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void pullu(TObject* Sender);
    void Button3Click(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void Button4Click(TObject* Sender);
};

// Used without a null check by the passes, the file choice and the status lines, so it must be set
// before they run.
extern TForm1* Form1;
