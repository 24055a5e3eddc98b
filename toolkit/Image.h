#pragma once

#include "toolkit/Control.h"

#include <string>

// A picture drawn at its natural size from the top-left corner, never stretched or centred.
class TImage : public TControl {
public:
    explicit TImage(TControl* parent);

    void LoadJPEG(const std::string& bytes);
    // A JPEG or BMP embedded with Qt's resource system (":/...").
    void LoadPictureResource(const std::string& resourcePath);
    // On: the control takes the picture's size.
    void SetAutoSize(bool autoSize) override;
    int PictureWidth() const;
    int PictureHeight() const;

private:
    void FitPicture();
    bool autoSize_ = false;
};
