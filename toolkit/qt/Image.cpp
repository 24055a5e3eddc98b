/*
 * Turns JPEG or BMP bytes and Qt resources into QImages and shows them in a control. A resource
 * passes from ReadResource through DecodePicture, which picks the decoder by the first two bytes,
 * into the widget's picture field, from which paintEvent draws. TImage keeps no copy: its loaders
 * write that field and then call FitPicture, which resizes the widget if auto-size is on and asks
 * for the repaint.
 */
#include "toolkit/Image.h"

#include "system/Text.h"
#include "toolkit/JPEGImage.h"
#include "toolkit/qt/ImageWidget.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <cstring>
#include <stdexcept>

void ImageWidget::paintEvent(QPaintEvent*) {
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint(0, 0), picture);
}

QImage ToQImage(const TJPEGImage& jpeg) {
    if (jpeg.Pixels().empty()) {
        return QImage();
    }
    QImage image(jpeg.Width(), jpeg.Height(), QImage::Format_RGBX8888);
    // RGBX8888 takes four bytes a pixel, the layout TJPEGImage decodes to, so rows are copied
    // without conversion. In a picture 10 pixels wide, row 2 starts at source byte 80.
    const std::size_t rowBytes = static_cast<std::size_t>(jpeg.Width()) * 4;
    for (int y = 0; y < jpeg.Height(); ++y) {
        std::memcpy(image.scanLine(y),
                    jpeg.Pixels().data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    return image;
}

QImage DecodePicture(const std::string& bytes, const std::string& origin) {
    // The casts matter where char is signed: there a 0xFF byte would compare as -1 and no JPEG
    // would be recognised.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8) {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
        return ToQImage(jpeg);
    }
    // fromRawData does not copy, so bytes must stay alive until fromData has decoded them.
    QImage image = QImage::fromData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), "BMP");
    if (image.isNull()) {
        throw std::runtime_error(sys::ToProgramEncoding("Bild ist beschädigt: " + origin));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string ReadResource(const std::string& resourcePath) {
    QFile file(FromUtf8(resourcePath));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Bild nicht gefunden: " + resourcePath);
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QImage LoadPicture(const std::string& resourcePath) {
    const std::size_t dot = resourcePath.rfind('.');
    if (qApp->devicePixelRatio() > 1.0 && dot != std::string::npos) {
        const std::string sharper = resourcePath.substr(0, dot) + "@2x" + resourcePath.substr(dot);
        if (QFile::exists(FromUtf8(sharper))) {
            QImage picture = DecodePicture(ReadResource(sharper), sharper);
            // At ratio 2.0 a picture of 32x32 device pixels counts as 16x16 in
            // deviceIndependentSize, which sizes the control.
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return DecodePicture(ReadResource(resourcePath), resourcePath);
}

namespace {
ImageWidget* ImageOf(QWidget* widget) {
    return static_cast<ImageWidget*>(widget);
}

QAccessibleInterface* ImageAccessibleFactory(const QString&, QObject* object) {
    auto* image = dynamic_cast<ImageWidget*>(object);
    // Null for other objects lets Qt go on to ask the other factories.
    return image != nullptr ? new QAccessibleWidget(image, QAccessible::Graphic) : nullptr;
}
} // namespace

TImage::TImage(TControl* parent) : TControl(new ImageWidget(parent->Widget()), parent) {
    // The static's initialiser runs once, so the first TImage installs the factory for all later
    // ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&ImageAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void TImage::LoadJPEG(const std::string& bytes) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    // A decode error throws before this assignment, so the previous picture stays.
    ImageOf(Widget())->picture = ToQImage(jpeg);
    FitPicture();
}

void TImage::LoadPictureResource(const std::string& resourcePath) {
    ImageOf(Widget())->picture = LoadPicture(resourcePath);
    FitPicture();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitPicture();
}

int TImage::PictureWidth() const {
    return ImageOf(Widget())->picture.deviceIndependentSize().toSize().width();
}
int TImage::PictureHeight() const {
    return ImageOf(Widget())->picture.deviceIndependentSize().toSize().height();
}

void TImage::FitPicture() {
    const QImage& picture = ImageOf(Widget())->picture;
    if (autoSize_ && !picture.isNull()) {
        Widget()->resize(picture.deviceIndependentSize().toSize());
    }
    Widget()->update();
}
