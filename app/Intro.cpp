/*
 * Steps the window from its bare opening state through the intro panel to the search controls, by
 * hiding and showing controls through the global Form1, which must therefore be set before the
 * creation event runs pullu.
 */
#include "app/Intro.h"

#include "form/Unit1.h"

void TForm1::pullu(TObject*) {
    // The memos and Button3 lie on Panel1 but are hidden one by one as well, so showing the panel
    // alone does not bring them back.
    Form1->Panel1->Hide();
    Form1->Memo1->Hide();
    Form1->Memo2->Hide();
    Form1->Memo3->Hide();
    Form1->Button3->Hide();
    Form1->Panel2->Hide();
}

void TForm1::SpeedButton1Click(TObject*) {
    Form1->SpeedButton1->Hide();
    Form1->Panel2->Show();
}

void TForm1::Button4Click(TObject*) {
    Form1->Label3->Show();
    Form1->Label2->Show();
    Form1->edit2->Show();
    Form1->Edit3->Show();
    Form1->Button1->Show();
    Form1->Button2->Show();
    Form1->Panel2->Hide();
}
