// The parts of the form that are the same on every platform: the components it owns.
#include "toolkit/Form.h"

#include "toolkit/Panel.h"

#include <algorithm>
#include <stdexcept>

// Popping one at a time fixes the order, which the language leaves open for a vector that destroys
// its own elements. The loop also ends before the base class destructor runs, so the components go
// while the form's own part still exists.
TForm::~TForm() {
    // Children before their parents: the reverse of creation order.
    while (!components_.empty()) {
        components_.pop_back();
    }
}

TObject* TForm::FindComponent(const std::string& name) const {
    for (const Component& component : components_) {
        if (component.name == name) {
            return component.object.get();
        }
    }
    return nullptr;
}

// Names are unique within a form, so a lookup has one possible answer. Appending keeps creation
// order, on which the destructor and the ties in TabChain depend. When the name is taken, the
// object passed in is destroyed as the exception leaves.
void TForm::InsertComponent(const std::string& name, std::unique_ptr<TObject> component) {
    if (FindComponent(name) != nullptr) {
        throw std::runtime_error("Formular " + Name() + ": der Name \"" + name +
                                 "\" ist doppelt vergeben");
    }
    components_.push_back({name, std::move(component)});
}

// Walks the parents depth first and puts a panel's stops where the panel itself would stand. With
// a button at 1 and a panel at 0 holding edits at 1 and 0, the chain is edit 0, edit 1, button. A
// panel with a negative number drops out together with its children.
std::vector<TControl*> TForm::TabChain() const {
    auto tabStopsOf = [this](const TControl* parent) {
        std::vector<TControl*> stops;
        for (const Component& component : components_) {
            auto* control = dynamic_cast<TControl*>(component.object.get());
            if (control != nullptr && control->Parent() == parent && control->TabOrder() >= 0) {
                stops.push_back(control);
            }
        }
        // Stable, so controls with equal numbers keep their creation order.
        std::stable_sort(stops.begin(), stops.end(),
                         [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
        return stops;
    };
    std::vector<TControl*> chain;
    auto collect = [&](auto& self, const TControl* parent) -> void {
        for (TControl* control : tabStopsOf(parent)) {
            if (dynamic_cast<TPanel*>(control) != nullptr) {
                self(self, control);
            } else {
                chain.push_back(control);
            }
        }
    };
    collect(collect, this);
    return chain;
}
