/*
 * Builds the table that ties names used in the form description to members of TForm1. Field
 * entries pair a control's name with the pointer that holds it, and Handler entries pair an event
 * name with a method. Start-up passes the table to CreateForm together with Form1Layout, so a
 * string here has to match the layout's spelling exactly, including the lower-case "edit2".
 */
#include "app/Intro.h"
#include "display/Commands.h"
#include "form/Layout.h"
#include "form/Unit1.h"

const TFormClass<TForm1>& Form1Class() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A control or handler added to the layout needs its entry here too.
    static const TFormClass<TForm1> formClass{
        .Fields =
            {
                Field("OpenDialog1", &TForm1::OpenDialog1),
                Field("edit2", &TForm1::edit2),
                Field("Edit3", &TForm1::Edit3),
                Field("Button1", &TForm1::Button1),
                Field("Image1", &TForm1::Image1),
                Field("Label2", &TForm1::Label2),
                Field("Label3", &TForm1::Label3),
                Field("Button2", &TForm1::Button2),
                Field("Panel1", &TForm1::Panel1),
                Field("Image2", &TForm1::Image2),
                Field("Memo1", &TForm1::Memo1),
                Field("Button3", &TForm1::Button3),
                Field("Memo2", &TForm1::Memo2),
                Field("Memo3", &TForm1::Memo3),
                Field("SpeedButton1", &TForm1::SpeedButton1),
                Field("Panel2", &TForm1::Panel2),
                Field("Image3", &TForm1::Image3),
                Field("Button4", &TForm1::Button4),
            },
        .Handlers =
            {
                Handler("Button1Click", &TForm1::Button1Click),
                Handler("Button2Click", &TForm1::Button2Click),
                Handler("pullu", &TForm1::pullu),
                Handler("Button3Click", &TForm1::Button3Click),
                Handler("SpeedButton1Click", &TForm1::SpeedButton1Click),
                Handler("Button4Click", &TForm1::Button4Click),
            },
    };
    return formClass;
}
