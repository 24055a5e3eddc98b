#pragma once

#include <QImage>
#include <QWidget>
#include <string>

// Paints a picture at natural size from the top-left corner. Scaled without smoothing on
// screens with a device pixel ratio above 1, so edges stay sharp.
class ImageWidget : public QWidget {
public:
    using QWidget::QWidget;

    void SetPicture(QImage picture);
    // A JPEG whose header has been read, of `size` device pixels at `ratio` of them to a pixel:
    // decoded when it is first drawn or asked for, so a picture that is not shown yet costs
    // only its header.
    void SetPictureToDecode(std::string jpeg, QSize size, double ratio);
    const QImage& Picture();
    bool WaitsToDecode() const { return !jpeg_.empty(); }
    // In pixels; the size the picture has once decoded.
    QSize PictureSize() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
    std::string jpeg_;
    QSize jpegSize_;
    double jpegRatio_ = 1.0;
};

class TJPEGImage;

// Pictures come as QImage::Format_RGB32, the format of the window's own pixels, so that
// drawing one is a plain copy.
// The decoded picture as a QImage; a null image before a picture is loaded.
QImage ToQImage(const TJPEGImage& jpeg);
// A JPEG (by its signature) or a BMP. Throws std::runtime_error when neither decodes.
QImage DecodePicture(const std::string& bytes, const std::string& origin);
// A JPEG decoded by libjpeg; throws as TJPEGImage::LoadFromBytes does.
QImage DecodeJPEG(const std::string& bytes);
// Its size in device pixels from its header alone; throws when the header does not read.
QSize JPEGSize(const std::string& bytes);
bool IsJPEG(const std::string& bytes);
// The bytes of a resource (":/..."); throws std::runtime_error when it is missing.
std::string ReadResource(const std::string& resourcePath);
// The resource for the screens in use: where they have more than one device pixel to a pixel
// and NAME@2x.EXT exists beside it, that one, with 2 as its device pixels to a pixel.
std::string SharpestResource(const std::string& resourcePath, double& ratio);
// A resource's picture for the screens in use (SharpestResource), marked with its density, so
// it keeps its natural size in pixels and shows every device pixel sharp.
QImage LoadPicture(const std::string& resourcePath);
