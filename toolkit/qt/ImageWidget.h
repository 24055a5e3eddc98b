#pragma once

#include <QImage>
#include <QWidget>
#include <string>

// Paints a picture at natural size from the top-left corner. Scaled without smoothing on
// screens with a device pixel ratio above 1, so edges stay sharp.
class ImageWidget : public QWidget {
public:
    using QWidget::QWidget;
    QImage picture;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TJPEGImage;

// The decoded picture as a QImage; a null image before a picture is loaded.
QImage ToQImage(const TJPEGImage& jpeg);
// A JPEG (by its signature) or a BMP. Throws std::runtime_error when neither decodes.
QImage DecodePicture(const std::string& bytes, const std::string& origin);
// The bytes of a resource (":/..."); throws std::runtime_error when it is missing.
std::string ReadResource(const std::string& resourcePath);
// A resource's picture for the screens in use: where they have more than one device pixel
// to a pixel and NAME@2x.EXT exists beside it, that one, marked as twice the density, so it
// keeps its natural size in pixels and shows every device pixel sharp.
QImage LoadPicture(const std::string& resourcePath);
