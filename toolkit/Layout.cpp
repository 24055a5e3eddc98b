/*
 * Turns a form description into a live window and ties it to the form class. BuildForm sets up the
 * window, then makes the controls in layout order, each handed to the form before the next is
 * made, because later entries look up their parent there by name. Once all exist, it stacks them,
 * fills the class's fields and chains the tab order. A mismatch between description and class
 * throws a std::runtime_error that names the form.
 */
#include "toolkit/Layout.h"

#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Image.h"
#include "toolkit/Label.h"
#include "toolkit/Memo.h"
#include "toolkit/OpenDialog.h"
#include "toolkit/Panel.h"
#include "toolkit/SpeedButton.h"

#include <map>
#include <stdexcept>

namespace {

std::runtime_error LayoutError(const TFormDescription& layout, const std::string& what) {
    return std::runtime_error("Formular " + layout.Name + ": " + what);
}

// Throws for an unknown name, so a handler misspelt in the layout stops the build instead of
// leaving a button that does nothing. Callers check for an empty name first, since that means no
// handler is wanted.
TNotifyEvent FindHandler(const TFormDescription& layout, const TFormBindings& bindings,
                         const std::string& name) {
    for (const auto& [handlerName, handler] : bindings.Handlers) {
        if (handlerName == name) {
            return handler;
        }
    }
    throw LayoutError(layout, "die Ereignisbehandlung \"" + name + "\" fehlt in der Klasse");
}

// What the window draws on its own surface lies below the controls that are windows of
// their own, whatever the layout order.
bool DrawnByParent(TControlKind kind) {
    return kind == TControlKind::Image || kind == TControlKind::Label ||
           kind == TControlKind::SpeedButton;
}

// A new control of the entry's kind, without any of the entry's settings.
std::unique_ptr<TControl> NewControl(const TControlDescription& entry, TControl* parent,
                                     const TFormDescription& layout) {
    switch (entry.Kind) {
    case TControlKind::Image:
        return std::make_unique<TImage>(parent);
    case TControlKind::Label:
        return std::make_unique<TLabel>(parent);
    case TControlKind::SpeedButton:
        return std::make_unique<TSpeedButton>(parent);
    case TControlKind::Edit:
        return std::make_unique<TEdit>(parent);
    case TControlKind::Button:
        return std::make_unique<TButton>(parent);
    case TControlKind::Panel:
        return std::make_unique<TPanel>(parent);
    case TControlKind::Memo:
        return std::make_unique<TMemo>(parent);
    case TControlKind::OpenDialog:
        break;
    }
    // Reached by a dialog, which is not a control and which CreateControl handles before calling
    // here, and by a kind value outside the enum.
    throw LayoutError(layout, "unbekannte Art des Elements \"" + entry.Name + "\"");
}

std::unique_ptr<TObject> CreateControl(const TControlDescription& entry, TControl* parent,
                                       const TFont& font, const TFormDescription& layout,
                                       const TFormBindings& bindings) {
    // A dialog has no place, font or colour in the window; it takes only its title, from the
    // entry's text.
    if (entry.Kind == TControlKind::OpenDialog) {
        auto dialog = std::make_unique<TOpenDialog>();
        dialog->SetTitle(entry.Text);
        return dialog;
    }
    std::unique_ptr<TControl> control = NewControl(entry, parent, layout);
    // The size rule comes before the font and the text, which an auto-sized control fits.
    control->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
    control->SetAutoSize(entry.AutoSize);
    control->SetFont(font);
    // Without a colour in the entry the control keeps its own default; a label, for example, stays
    // transparent.
    if (entry.Color) {
        control->SetColor(*entry.Color);
    }
    control->SetText(entry.Text);
    switch (entry.Kind) {
    case TControlKind::Image:
        // The picture is loaded after SetAutoSize, so the size rule is already known when it
        // arrives.
        if (!entry.Picture.empty()) {
            static_cast<TImage&>(*control).LoadPictureResource(entry.Picture);
        }
        break;
    case TControlKind::SpeedButton: {
        auto& button = static_cast<TSpeedButton&>(*control);
        button.SetNumGlyphs(entry.NumGlyphs);
        if (!entry.Picture.empty()) {
            button.LoadGlyphResource(entry.Picture);
        }
        button.SetShowHint(entry.ShowHint);
        if (!entry.OnClick.empty()) {
            button.OnClick = FindHandler(layout, bindings, entry.OnClick);
        }
        break;
    }
    case TControlKind::Button:
        if (!entry.OnClick.empty()) {
            static_cast<TButton&>(*control).OnClick = FindHandler(layout, bindings, entry.OnClick);
        }
        break;
    case TControlKind::Memo:
        static_cast<TMemo&>(*control).SetScrollWhenFull(entry.ScrollWhenFull);
        break;
    case TControlKind::Label:
    case TControlKind::Edit:
    case TControlKind::Panel:
    case TControlKind::OpenDialog:
        break;
    }
    return control;
}

// Raising the controls one by one leaves the last one raised on top. The first pass raises the
// drawn kinds, the second the others, each in layout order: for button A, image B, label C the
// calls are B, C, A, so A ends above both.
void StackControls(TForm& form, const TFormDescription& layout) {
    for (const bool drawn : {true, false}) {
        for (const TControlDescription& entry : layout.Controls) {
            if (entry.Kind != TControlKind::OpenDialog && DrawnByParent(entry.Kind) == drawn) {
                // The result is used without a null check because BuildForm has inserted each of
                // these entries under its name before this runs.
                form.FindControl<TControl>(entry.Name)->BringToFront();
            }
        }
    }
}

// Checks the match in both directions: each element needs a field of its name and each field needs
// a component. The inner loop goes on after a match, so several bindings of one name all receive
// the object.
void AssignFields(TForm& form, const TFormDescription& layout, const TFormBindings& bindings) {
    for (const TControlDescription& entry : layout.Controls) {
        bool bound = false;
        for (const auto& [fieldName, assign] : bindings.Fields) {
            if (fieldName != entry.Name) {
                continue;
            }
            // A false result means that the object is of another kind than the field can hold.
            if (!assign(form.FindComponent(entry.Name))) {
                throw LayoutError(layout, "das Feld \"" + fieldName +
                                              "\" der Klasse hat eine andere Art als das Element");
            }
            bound = true;
        }
        if (!bound) {
            throw LayoutError(layout, "das Element \"" + entry.Name + "\" fehlt in der Klasse");
        }
    }
    for (const auto& [fieldName, assign] : bindings.Fields) {
        if (form.FindComponent(fieldName) == nullptr) {
            throw LayoutError(layout, "das Feld \"" + fieldName + "\" fehlt in der Beschreibung");
        }
    }
}

} // namespace

// Returns the OnCreate handler instead of running it, so that the caller can run it through
// Dispatch once the form is complete. An empty result means the layout names none, and FinishForm
// then skips the call.
TNotifyEvent BuildForm(TForm& form, const TFormDescription& layout, const TFormBindings& bindings) {
    form.SetName(layout.Name);
    form.SetCaption(layout.Caption);
    form.SetColor(layout.Color);
    form.SetFont(layout.Font);
    form.SetClientSize(layout.ClientWidth, layout.ClientHeight);
    form.SetBorderStyle(layout.BorderStyle);
    // Comes after size and border, since keeping the window on the screen depends on its outer
    // size.
    form.SetPosition(layout.Left, layout.Top);

    // The font each entry ended up with, by name, so that children inherit from their direct
    // parent. If the form has height -11 and a panel sets -13, an edit in that panel without a
    // font of its own gets -13.
    std::map<std::string, TFont> fonts;
    for (const TControlDescription& entry : layout.Controls) {
        TControl* parent = &form;
        TFont parentFont = layout.Font;
        if (!entry.Parent.empty()) {
            // Finds only what earlier rounds inserted, so a parent has to stand before its
            // children in the layout. A name that belongs to something other than a control gives
            // nullptr as well.
            parent = form.FindControl<TControl>(entry.Parent);
            if (parent == nullptr) {
                throw LayoutError(layout, "das Element \"" + entry.Parent + "\" von \"" +
                                              entry.Name + "\" steht nicht vor ihm");
            }
            parentFont = fonts[entry.Parent];
        }
        const TFont font = entry.Font.value_or(parentFont);
        fonts[entry.Name] = font;
        std::unique_ptr<TObject> object = CreateControl(entry, parent, font, layout, bindings);
        // Only visual controls take these settings; other components go straight to the insertion.
        if (auto* control = dynamic_cast<TControl*>(object.get())) {
            control->SetName(entry.Name);
            control->SetTabOrder(entry.TabOrder);
            if (!entry.AccessibleName.empty()) {
                control->SetAccessibleName(entry.AccessibleName);
            }
            if (!entry.AccessibleDescription.empty()) {
                control->SetAccessibleDescription(entry.AccessibleDescription);
            }
            control->SetVisible(entry.Visible);
        }
        // From here on the form owns the object. A name used twice in the layout makes this throw.
        form.InsertComponent(entry.Name, std::move(object));
    }
    StackControls(form, layout);
    AssignFields(form, layout, bindings);
    // Has to wait until all controls are inserted with their numbers, because the chain is built
    // from the form's components.
    form.UpdateTabOrder();
    if (layout.OnCreate.empty()) {
        return {};
    }
    return FindHandler(layout, bindings, layout.OnCreate);
}
