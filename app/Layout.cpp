/*
 * Describes the main window as data: its own properties and a flat list of controls, each naming
 * its parent. Small helpers fill in what controls of one kind share, and BuildLayout combines
 * their results into one description. Form1Layout builds that once and hands out a reference,
 * which start-up passes to CreateForm. Control names and event names are plain strings that have
 * to agree with the entries in Form1Class.
 */
#include "app/Layout.h"

namespace {

const TFont ArialLabelFont{"Arial", -11, clWhite};

// Sets only kind, name, parent and bounds; everything else keeps the description's defaults until
// a helper overrides it. An empty parent places the control directly on the window, and left and
// top count from the parent's corner.
TControlDescription Control(TControlKind kind, const char* name, const char* parent, int left,
                            int top, int width, int height) {
    TControlDescription control;
    control.Kind = kind;
    control.Name = name;
    control.Parent = parent;
    control.Left = left;
    control.Top = top;
    control.Width = width;
    control.Height = height;
    return control;
}

TControlDescription Picture(const char* name, const char* parent, int left, int top, int width,
                            int height, const char* picture, bool autoSize) {
    TControlDescription image =
        Control(TControlKind::Image, name, parent, left, top, width, height);
    image.Picture = picture;
    image.AutoSize = autoSize;
    return image;
}

// Labels start hidden, as the edits do, and appear when Button4Click shows them. With AutoSize on,
// the caption and font decide the final size, so width and height are only starting values.
TControlDescription Label(const char* name, int left, int top, int width, int height,
                          const char* caption) {
    TControlDescription label = Control(TControlKind::Label, name, "", left, top, width, height);
    label.Text = caption;
    label.Font = ArialLabelFont;
    label.Color = clBlue;
    label.AutoSize = true;
    label.Visible = false;
    return label;
}

// Both edits share left edge and size and differ in top. Each sits 2 pixels below its label:
// Label2 starts at 136 and is 14 high, so it ends at 150, and edit2 starts at 152.
TControlDescription Edit(const char* name, int top, int tabOrder, const char* accessibleName) {
    TControlDescription edit = Control(TControlKind::Edit, name, "", 40, top, 233, 21);
    edit.Visible = false;
    edit.TabOrder = tabOrder;
    edit.AccessibleName = accessibleName;
    return edit;
}

// The onClick string must be one of the handler names in Form1Class. Pass visible as false for
// buttons that wait for Button4Click.
TControlDescription Button(const char* name, const char* parent, int left, int top, int width,
                           int height, const char* caption, int tabOrder, const char* onClick,
                           bool visible) {
    TControlDescription button =
        Control(TControlKind::Button, name, parent, left, top, width, height);
    button.Text = caption;
    button.TabOrder = tabOrder;
    button.OnClick = onClick;
    button.Visible = visible;
    return button;
}

// The parent is fixed to Panel1, so left and top count from that panel and the line vanishes
// whenever the panel is hidden. The text starts out as the control's own name.
TControlDescription StatusLine(const char* name, int left, int top, int width, int height,
                               int tabOrder, const char* accessibleName) {
    TControlDescription memo =
        Control(TControlKind::Memo, name, "Panel1", left, top, width, height);
    memo.Text = name;
    memo.TabOrder = tabOrder;
    memo.AccessibleName = accessibleName;
    return memo;
}

// Up to 250 names of 255 bytes do not fit the file list line: it scrolls then.
TControlDescription FileListLine() {
    TControlDescription memo = StatusLine("Memo3", 16, 128, 385, 121, 3, "Dateiliste");
    memo.ScrollWhenFull = true;
    return memo;
}

TControlDescription Panel(const char* name, int left, int top, int width, int height,
                          int tabOrder) {
    TControlDescription panel = Control(TControlKind::Panel, name, "", left, top, width, height);
    panel.Text = name;
    panel.Color = clBtnFace;
    panel.TabOrder = tabOrder;
    return panel;
}

// Covers 40 to 249 across and 128 to 201 down, where the labels and edits appear later.
// SpeedButton1Click hides it before Button4Click shows them.
TControlDescription StartButton() {
    TControlDescription start =
        Control(TControlKind::SpeedButton, "SpeedButton1", "", 40, 128, 209, 73);
    start.Picture = ":/pictures/start.bmp";
    // The bitmap holds four equally wide images side by side, one for each button state, so its
    // width must be divisible by four.
    start.NumGlyphs = 4;
    start.ShowHint = true;
    start.OnClick = "SpeedButton1Click";
    start.AccessibleName = "START";
    return start;
}

// The intro picture's steps, for those who cannot see it.
TControlDescription IntroPicture() {
    TControlDescription intro =
        Picture("Image3", "Panel2", 0, 0, 377, 233, ":/pictures/intro.jpg", false);
    intro.AccessibleName = "Anleitung";
    intro.AccessibleDescription = "So geht es, in drei Schritten: 1. Dateien wählen, eine oder "
                                  "viele auf einmal. 2. suchen: wo steht der Text überall? "
                                  "3. ersetzen, in jeder gefundenen Datei.";
    return intro;
}

// Tab orders count separately within each parent: 0 to 5 on the window, 0 to 3 on Panel1 and 0 on
// Panel2.
TFormDescription BuildLayout() {
    TFormDescription form;
    form.Name = "Form1";
    form.Caption = "\"Velmora\" -  Programm zum Ersetzen von Fragmenten in beliebigen Dateien.";
    form.Left = 184;
    form.Top = 168;
    form.ClientWidth = 638;
    form.ClientHeight = 408;
    form.Color = clBackground;
    form.Font = TFont{"MS Sans Serif", -11, clWindowText};
    form.BorderStyle = TBorderStyle::bsToolWindow;
    form.Visible = true;
    // Names the handler that hides both panels when the window is created; the panels themselves
    // are not described as hidden.
    form.OnCreate = "pullu";
    // Each panel stands before the controls that name it as parent; keep that order when adding
    // controls. The dialog has no place on the window, hence its zero bounds. On Panel1 the right
    // edges line up: Memo1 ends at 16 + 385 = 401, and so does Button3 at 312 + 89.
    form.Controls = {
        Control(TControlKind::OpenDialog, "OpenDialog1", "", 0, 0, 0, 0),
        Edit("edit2", 152, 0, "suchen"),
        Edit("Edit3", 192, 1, "und ersetzen durch"),
        Button("Button1", "", 40, 288, 161, 33, "suchen und ersetzen", 2, "Button1Click", false),
        Picture("Image1", "", 16, 16, 603, 373, ":/pictures/background.jpg", true),
        Label("Label2", 40, 136, 48, 14, " suchen : "),
        Label("Label3", 40, 176, 110, 14, " und ersetzen  durch : "),
        Button("Button2", "", 40, 232, 161, 33, "erstmal nur suchen", 3, "Button2Click", false),
        Panel("Panel1", 200, 16, 417, 265, 4),
        Picture("Image2", "Panel1", 0, 0, 416, 266, ":/pictures/status.jpg", true),
        StatusLine("Memo1", 16, 16, 385, 33, 0, "Zusammenfassung"),
        Button("Button3", "Panel1", 312, 72, 89, 33, "danke", 1, "Button3Click", true),
        StatusLine("Memo2", 16, 72, 273, 33, 2, "Fortschritt"),
        FileListLine(),
        StartButton(),
        Panel("Panel2", 128, 88, 369, 233, 5),
        IntroPicture(),
        Button("Button4", "Panel2", 248, 184, 97, 33, "aha !", 0, "Button4Click", true),
    };
    return form;
}

} // namespace

// The description is built on the first call and shared by later ones, so the reference stays
// valid until the program ends.
const TFormDescription& Form1Layout() {
    static const TFormDescription layout = BuildLayout();
    return layout;
}
