// The parts of the form that are the same on every platform: the components it owns.
#include "toolkit/Form.h"

#include <stdexcept>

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

void TForm::InsertComponent(const std::string& name, std::unique_ptr<TObject> component) {
    if (FindComponent(name) != nullptr) {
        throw std::runtime_error("Formular " + Name() + ": der Name \"" + name +
                                 "\" ist doppelt vergeben");
    }
    components_.push_back({name, std::move(component)});
}
