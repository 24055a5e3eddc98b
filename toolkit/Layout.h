#pragma once

#include "toolkit/Form.h"
#include "toolkit/Graphics.h"
#include "toolkit/Object.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The declarative description a window is built from, and the table that ties its names to
// a form class's members and handlers.

enum class TControlKind { Image, Label, SpeedButton, Edit, Button, Panel, Memo, OpenDialog };

struct TControlDescription {
    TControlKind Kind{};
    std::string Name{};
    std::string Parent{}; // empty: the form
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::string Text{};          // caption or text
    std::optional<TFont> Font{}; // none: the parent's
    std::optional<TColor> Color{};
    bool Visible = true;
    bool AutoSize = false;
    int TabOrder = -1;     // -1: not in the tab order
    std::string Picture{}; // resource path
    int NumGlyphs = 1;
    bool ShowHint = false;
    std::string OnClick{}; // handler name
    std::string AccessibleName{};
    std::string AccessibleDescription{}; // what a picture shows, for screen readers
    bool ScrollWhenFull = false;         // memos: a vertical scroll bar while the text overflows
};

struct TFormDescription {
    std::string Name{};
    std::string Caption{};
    int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
    TColor Color = clBtnFace;
    TFont Font{};
    TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
    bool Visible = true;
    std::string OnCreate{};
    std::vector<TControlDescription> Controls{};
};

template <class T> struct TFieldBinding {
    std::string Name;
    // Stores the object in the member; false when it is of another kind.
    std::function<bool(T& form, TObject* object)> Assign;
};

template <class T> struct THandlerBinding {
    std::string Name;
    void (T::*Method)(TObject* Sender);
};

template <class T> struct TFormClass {
    std::vector<TFieldBinding<T>> Fields;
    std::vector<THandlerBinding<T>> Handlers;
};

template <class T, class C> TFieldBinding<T> Field(const std::string& name, C* T::*member) {
    return {name, [member](T& form, TObject* object) {
                C* typed = dynamic_cast<C*>(object);
                if (typed == nullptr) {
                    return false;
                }
                form.*member = typed;
                return true;
            }};
}

template <class T>
THandlerBinding<T> Handler(const std::string& name, void (T::*method)(TObject* Sender)) {
    return {name, method};
}

// The class table with the form type taken out, as the builder uses it.
struct TFormBindings {
    std::vector<std::pair<std::string, std::function<bool(TObject*)>>> Fields;
    std::vector<std::pair<std::string, TNotifyEvent>> Handlers;
};

template <class T> TFormBindings BindFormClass(T& form, const TFormClass<T>& formClass) {
    TFormBindings bindings;
    for (const auto& field : formClass.Fields) {
        bindings.Fields.emplace_back(field.Name, [&form, assign = field.Assign](TObject* object) {
            return assign(form, object);
        });
    }
    for (const auto& handler : formClass.Handlers) {
        bindings.Handlers.emplace_back(
            handler.Name,
            [&form, method = handler.Method](TObject* sender) { (form.*method)(sender); });
    }
    return bindings;
}

// Creates the layout's controls on form in layout order, assigns the fields and binds the
// click handlers. Throws std::runtime_error when the layout names a control or handler the
// class lacks, or a field of another kind. Returns the OnCreate handler (empty if none).
TNotifyEvent BuildForm(TForm& form, const TFormDescription& layout, const TFormBindings& bindings);
