/*
 * Loads pictures from bytes or resources and shows them in a widget. TImage hands its ImageWidget
 * either a finished QImage or undecoded JPEG bytes; a non-empty jpeg_ marks the second state, and
 * Picture() turns it into the first. PictureSize answers in both states, so FitPicture can size
 * the control without forcing a decode. Both load methods end with FitPicture, because the
 * widget's setters neither resize nor repaint.
 */
#include "toolkit/Image.h"

#include "system/Text.h"
#include "toolkit/JPEGImage.h"
#include "toolkit/qt/ImageWidget.h"
#include "toolkit/qt/QtSupport.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <cstring>
#include <stdexcept>

void ImageWidget::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    // Pending JPEG bytes must go, or the next Picture() call would decode them over the picture
    // just set.
    jpeg_.clear();
}

void ImageWidget::SetPictureToDecode(std::string jpeg, QSize size, double ratio) {
    // Dropping the old picture frees its pixels now; until the decode, PictureSize relies on
    // jpegSize_ and jpegRatio_ alone.
    picture_ = QImage();
    jpeg_ = std::move(jpeg);
    jpegSize_ = size;
    jpegRatio_ = ratio;
}

const QImage& ImageWidget::Picture() {
    if (!jpeg_.empty()) {
        // Its header read cleanly when it was loaded; data that then does not decode shows as
        // nothing, since no error may leave a paint event.
        try {
            picture_ = DecodeJPEG(jpeg_);
            picture_.setDevicePixelRatio(jpegRatio_);
        } catch (const std::exception&) {
            // A null picture makes paintEvent draw nothing and PictureSize return an empty size
            // from here on.
            picture_ = QImage();
        }
        // Cleared after success and failure alike, so damaged data is tried once and not again on
        // every paint.
        jpeg_.clear();
    }
    return picture_;
}

QSize ImageWidget::PictureSize() const {
    if (!jpeg_.empty()) {
        // The same division and rounding that the decoded picture gets below, so the size does not
        // jump when decoding happens: 300 x 200 device pixels at ratio 2 give 150 x 100 both
        // before and after.
        return (QSizeF(jpegSize_) / jpegRatio_).toSize();
    }
    return picture_.deviceIndependentSize().toSize();
}

void ImageWidget::paintEvent(QPaintEvent*) {
    const QImage& picture = Picture();
    if (picture.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint(0, 0), picture);
}

// The source is packed without gaps, so rgbx simply runs on from row to row, while each target row
// is asked for by scanLine. The fourth source byte is skipped; qRgb supplies an opaque 0xff in its
// place.
QImage ToQImage(const TJPEGImage& jpeg) {
    if (jpeg.Pixels().empty()) {
        return QImage();
    }
    QImage image(jpeg.Width(), jpeg.Height(), QImage::Format_RGB32);
    const std::uint8_t* rgbx = jpeg.Pixels().data();
    for (int y = 0; y < jpeg.Height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < jpeg.Width(); ++x, rgbx += 4) {
            row[x] = qRgb(rgbx[0], rgbx[1], rgbx[2]);
        }
    }
    return image;
}

bool IsJPEG(const std::string& bytes) {
    // The casts matter where char is signed: there the byte 0xFF reads as -1 and would never equal
    // 0xFF.
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

QImage DecodePicture(const std::string& bytes, const std::string& origin) {
    if (IsJPEG(bytes)) {
        return DecodeJPEG(bytes);
    }
    // fromRawData does not copy: the array points into `bytes`, which has to stay unchanged until
    // the reader is done. The buffer and the reader in turn point to the objects declared before
    // them.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    // Named, and not guessed: guessing asks every image plugin Qt has, loading each.
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error(sys::ToProgramEncoding("Bild ist beschädigt: " + origin));
    }
    // A BMP may come with a palette or another depth; callers get RGB32 whatever it held.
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

std::string SharpestResource(const std::string& resourcePath, double& ratio) {
    // Set first, so that every return without a sharper file leaves the caller with 1.0.
    ratio = 1.0;
    const std::size_t dot = resourcePath.rfind('.');
    if (qApp->devicePixelRatio() > 1.0 && dot != std::string::npos) {
        const std::string sharper = resourcePath.substr(0, dot) + "@2x" + resourcePath.substr(dot);
        if (QFile::exists(FromUtf8(sharper))) {
            ratio = 2.0;
            return sharper;
        }
    }
    return resourcePath;
}

// Decodes at once, even a JPEG, and so throws here for damaged data, unlike
// TImage::LoadPictureResource, which checks only a JPEG's header. The path actually chosen is
// passed on, so an error from DecodePicture names that file.
QImage LoadPicture(const std::string& resourcePath) {
    double ratio = 1.0;
    const std::string path = SharpestResource(resourcePath, ratio);
    QImage picture = DecodePicture(ReadResource(path), path);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

namespace {
// The unchecked cast holds because the TImage constructor creates the control's widget as an
// ImageWidget.
ImageWidget* ImageOf(QWidget* widget) {
    return static_cast<ImageWidget*>(widget);
}

// Qt asks the factory about objects of other classes too, hence the checked cast; null tells Qt
// that this factory has no interface for the object.
QAccessibleInterface* ImageAccessibleFactory(const QString&, QObject* object) {
    auto* image = dynamic_cast<ImageWidget*>(object);
    return image != nullptr ? new QAccessibleWidget(image, QAccessible::Graphic) : nullptr;
}
} // namespace

TImage::TImage(TControl* parent) : TControl(new ImageWidget(parent->Widget()), parent) {
    // A static local is initialised once per process, so the first TImage installs the factory and
    // later ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&ImageAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void TImage::LoadJPEG(const std::string& bytes) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    // Reached only when decoding succeeded: if LoadFromBytes throws, the widget keeps its previous
    // picture.
    ImageOf(Widget())->SetPicture(ToQImage(jpeg));
    FitPicture();
}

// A JPEG is decoded when it is first drawn: the start shows its first frame without waiting
// for the pictures of controls that are hidden then.
void TImage::LoadPictureResource(const std::string& resourcePath) {
    double ratio = 1.0;
    const std::string path = SharpestResource(resourcePath, ratio);
    std::string bytes = ReadResource(path);
    if (IsJPEG(bytes)) {
        // Read in a statement of its own, before the bytes are moved away. A header that does not
        // read throws here, while the widget still has its old picture.
        const QSize size = JPEGSize(bytes);
        ImageOf(Widget())->SetPictureToDecode(std::move(bytes), size, ratio);
    } else {
        QImage picture = DecodePicture(bytes, path);
        picture.setDevicePixelRatio(ratio);
        ImageOf(Widget())->SetPicture(std::move(picture));
    }
    FitPicture();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    // Switching on resizes to the present picture at once; switching off leaves the size as it is.
    FitPicture();
}

int TImage::PictureWidth() const {
    return ImageOf(Widget())->PictureSize().width();
}
int TImage::PictureHeight() const {
    return ImageOf(Widget())->PictureSize().height();
}

// Without a picture the size is empty and the widget keeps its own, rather than shrinking to
// nothing. The update is needed in every case, as a new picture of the same size causes no resize
// and hence no repaint.
void TImage::FitPicture() {
    const QSize size = ImageOf(Widget())->PictureSize();
    if (autoSize_ && !size.isEmpty()) {
        Widget()->resize(size);
    }
    Widget()->update();
}
