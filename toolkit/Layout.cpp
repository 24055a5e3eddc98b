#include "toolkit/Layout.h"

#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/Image.h"
#include "toolkit/Label.h"
#include "toolkit/Memo.h"
#include "toolkit/OpenDialog.h"
#include "toolkit/Panel.h"
#include "toolkit/QtSupport.h"
#include "toolkit/SpeedButton.h"

#include <QWidget>
#include <map>
#include <stdexcept>

namespace {

std::runtime_error LayoutError(const TFormDescription& layout, const std::string& what) {
    return std::runtime_error("Formular " + layout.Name + ": " + what);
}

TNotifyEvent FindHandler(const TFormDescription& layout, const TFormBindings& bindings,
                         const std::string& name) {
    for (const auto& [handlerName, handler] : bindings.Handlers)
        if (handlerName == name)
            return handler;
    throw LayoutError(layout, "die Ereignisbehandlung \"" + name + "\" fehlt in der Klasse");
}

// What the window draws on its own surface lies below the controls that are windows of
// their own, whatever the layout order.
bool DrawnByParent(TControlKind kind) {
    return kind == TControlKind::Image || kind == TControlKind::Label ||
           kind == TControlKind::SpeedButton;
}

std::unique_ptr<TObject> CreateControl(const TControlDescription& entry, TControl* parent,
                                       const TFont& font, const TFormDescription& layout,
                                       const TFormBindings& bindings) {
    switch (entry.Kind) {
    case TControlKind::Image: {
        auto image = std::make_unique<TImage>(parent);
        image->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        image->SetAutoSize(entry.AutoSize);
        if (!entry.Picture.empty())
            image->LoadPictureResource(entry.Picture);
        return image;
    }
    case TControlKind::Label: {
        auto label = std::make_unique<TLabel>(parent);
        label->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        label->SetAutoSize(entry.AutoSize);
        label->SetFont(font);
        if (entry.Color)
            label->SetColor(*entry.Color);
        label->SetCaption(entry.Text);
        return label;
    }
    case TControlKind::SpeedButton: {
        auto button = std::make_unique<TSpeedButton>(parent);
        button->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        button->SetNumGlyphs(entry.NumGlyphs);
        if (!entry.Picture.empty())
            button->LoadGlyphResource(entry.Picture);
        button->SetShowHint(entry.ShowHint);
        if (!entry.OnClick.empty())
            button->OnClick = FindHandler(layout, bindings, entry.OnClick);
        return button;
    }
    case TControlKind::Edit: {
        auto edit = std::make_unique<TEdit>(parent);
        edit->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        edit->SetFont(font);
        edit->SetText(entry.Text);
        return edit;
    }
    case TControlKind::Button: {
        auto button = std::make_unique<TButton>(parent);
        button->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        button->SetFont(font);
        button->SetCaption(entry.Text);
        if (!entry.OnClick.empty())
            button->OnClick = FindHandler(layout, bindings, entry.OnClick);
        return button;
    }
    case TControlKind::Panel: {
        auto panel = std::make_unique<TPanel>(parent);
        panel->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        panel->SetFont(font);
        if (entry.Color)
            panel->SetColor(*entry.Color);
        panel->SetCaption(entry.Text);
        return panel;
    }
    case TControlKind::Memo: {
        auto memo = std::make_unique<TMemo>(parent);
        memo->SetBounds(entry.Left, entry.Top, entry.Width, entry.Height);
        memo->SetFont(font);
        if (entry.Color)
            memo->SetColor(*entry.Color);
        memo->SetText(entry.Text);
        memo->SetScrollWhenFull(entry.ScrollWhenFull);
        return memo;
    }
    case TControlKind::OpenDialog: {
        auto dialog = std::make_unique<TOpenDialog>();
        dialog->SetTitle(entry.Text);
        return dialog;
    }
    }
    throw LayoutError(layout, "unbekannte Art des Elements \"" + entry.Name + "\"");
}

void StackControls(TForm& form, const TFormDescription& layout) {
    for (const bool drawn : {true, false})
        for (const TControlDescription& entry : layout.Controls)
            if (entry.Kind != TControlKind::OpenDialog && DrawnByParent(entry.Kind) == drawn)
                form.FindControl<TControl>(entry.Name)->Widget()->raise();
}

void AssignFields(TForm& form, const TFormDescription& layout, const TFormBindings& bindings) {
    for (const TControlDescription& entry : layout.Controls) {
        bool bound = false;
        for (const auto& [fieldName, assign] : bindings.Fields) {
            if (fieldName != entry.Name)
                continue;
            if (!assign(form.FindComponent(entry.Name)))
                throw LayoutError(layout, "das Feld \"" + fieldName +
                                              "\" der Klasse hat eine andere Art als das Element");
            bound = true;
        }
        if (!bound)
            throw LayoutError(layout, "das Element \"" + entry.Name + "\" fehlt in der Klasse");
    }
    for (const auto& [fieldName, assign] : bindings.Fields)
        if (form.FindComponent(fieldName) == nullptr)
            throw LayoutError(layout, "das Feld \"" + fieldName + "\" fehlt in der Beschreibung");
}

} // namespace

TNotifyEvent BuildForm(TForm& form, const TFormDescription& layout, const TFormBindings& bindings) {
    form.SetName(layout.Name);
    form.SetCaption(layout.Caption);
    form.SetColor(layout.Color);
    form.SetFont(layout.Font);
    form.SetClientSize(layout.ClientWidth, layout.ClientHeight);
    form.SetBorderStyle(layout.BorderStyle);
    form.SetPosition(layout.Left, layout.Top);

    std::map<std::string, TFont> fonts;
    for (const TControlDescription& entry : layout.Controls) {
        TControl* parent = &form;
        TFont parentFont = layout.Font;
        if (!entry.Parent.empty()) {
            parent = form.FindControl<TControl>(entry.Parent);
            if (parent == nullptr)
                throw LayoutError(layout, "das Element \"" + entry.Parent + "\" von \"" +
                                              entry.Name + "\" steht nicht vor ihm");
            parentFont = fonts[entry.Parent];
        }
        const TFont font = entry.Font.value_or(parentFont);
        fonts[entry.Name] = font;
        std::unique_ptr<TObject> object = CreateControl(entry, parent, font, layout, bindings);
        if (auto* control = dynamic_cast<TControl*>(object.get())) {
            control->SetName(entry.Name);
            control->SetTabOrder(entry.TabOrder);
            if (!entry.AccessibleName.empty())
                control->SetAccessibleName(entry.AccessibleName);
            if (!entry.AccessibleDescription.empty())
                control->SetAccessibleDescription(entry.AccessibleDescription);
            control->SetVisible(entry.Visible);
        }
        form.InsertComponent(entry.Name, std::move(object));
    }
    StackControls(form, layout);
    AssignFields(form, layout, bindings);
    form.UpdateTabOrder();
    if (layout.OnCreate.empty())
        return {};
    return FindHandler(layout, bindings, layout.OnCreate);
}
