#pragma once

#include "toolkit/Control.h"
#include "toolkit/Graphics.h"

#include <memory>
#include <string>
#include <vector>

enum class TBorderStyle { bsSizeable, bsToolWindow };

// A top-level window. It owns the controls and components created on it.
class TForm : public TControl {
public:
    TForm();
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    // The outer top-left corner, frame included, on the screen. Where the window does not
    // fit there (a small screen, a large scale), it is moved just enough to lie wholly
    // inside the screen's available area, or to that area's top-left corner when it is
    // larger than the area.
    void SetPosition(int left, int top);

    void SetColor(TColor color) override;
    void SetFont(const TFont& font) override;
    const TFont& Font() const { return font_; }
    // bsToolWindow: close box only, no minimise or maximise box, fixed size; the window
    // keeps its task-bar entry.
    void SetBorderStyle(TBorderStyle style);
    TBorderStyle BorderStyle() const { return borderStyle_; }

    // Asks the window to close, as its close box does.
    void Close();
    // Writes the client area as the user sees it to a PNG file; false when that fails.
    bool SaveScreenshot(const std::string& path) const;

    // nullptr when there is no object of that name or it is of another kind.
    template <class T> T* FindControl(const std::string& name) const {
        return dynamic_cast<T*>(FindComponent(name));
    }
    TObject* FindComponent(const std::string& name) const;

    // Takes ownership; name is what FindControl finds it by.
    void InsertComponent(const std::string& name, std::unique_ptr<TObject> component);
    // Chains the platform's tab order from the TabOrder numbers: the form's own tab stops by
    // number, each panel's children (by their numbers) right after their panel.
    void UpdateTabOrder();

private:
    // The controls in that order; a panel stands for its children and is not in it.
    std::vector<TControl*> TabChain() const;
    friend class FormWindow;
    void ApplyFrame();
    void KeepOnScreen();
#ifdef _WIN32
    // The outer size for the client area at the window's dpi, the place left as it is.
    void ResizeFrame();
#endif
    void NoteClosed() { NoteHidden(); }

    struct Component {
        std::string name;
        std::unique_ptr<TObject> object;
    };
    std::vector<Component> components_;
    TFont font_;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int wantedLeft_ = 0;
    int wantedTop_ = 0;
};
