// Stand-ins for the pictures, the picture button and the file-open dialog, so that the
// program links on Windows before their Windows versions exist: each is an empty child
// window or does nothing.
#include "toolkit/Image.h"
#include "toolkit/JPEGImage.h"
#include "toolkit/OpenDialog.h"
#include "toolkit/SpeedButton.h"
#include "toolkit/win32/Win32Support.h"

TImage::TImage(TControl* parent) : TControl(win32::CreateChild("STATIC", 0, 0, parent), parent) {}
void TImage::LoadJPEG(const std::string&) {}
void TImage::LoadPictureResource(const std::string&) {}
void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
}
int TImage::PictureWidth() const {
    return 0;
}
int TImage::PictureHeight() const {
    return 0;
}
void TImage::FitPicture() {}

void TJPEGImage::LoadFromBytes(const std::string&) {}

TSpeedButton::TSpeedButton(TControl* parent)
    : TControl(win32::CreateChild("STATIC", 0, 0, parent), parent) {}
void TSpeedButton::LoadGlyphResource(const std::string&) {}
void TSpeedButton::SetGlyph(const std::string&) {}
void TSpeedButton::SetNumGlyphs(int) {}
int TSpeedButton::NumGlyphs() const {
    return 1;
}
void TSpeedButton::SetGroupIndex(int) {}
int TSpeedButton::GroupIndex() const {
    return 0;
}
void TSpeedButton::SetDown(bool) {}
bool TSpeedButton::Down() const {
    return false;
}

void TOpenDialog::SetScriptedAnswer(ScriptedAnswer) {}
bool TOpenDialog::Execute() {
    files_.clear();
    return false;
}
bool TOpenDialog::ExecuteDialog() {
    return false;
}
