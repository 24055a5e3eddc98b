/*
 * Decodes pictures from memory or from the program's resources and paints them on a device
 * context. A resource path is turned into a resource name, its bytes are read and decoded by the
 * Windows Imaging Component, and the result is a top-down array of 0x00RRGGBB pixels without row
 * padding. Both paint functions hand that array to GDI unchanged, so its layout and the header
 * built for it must agree. Failures while loading are thrown as std::runtime_error; painting an
 * empty picture draws nothing.
 */
#include "toolkit/win32/Pictures.h"

#include "system/Text.h"

// The other Windows headers need the types of windows.h.
// clang-format off
#include <windows.h>
#include <wincodec.h>
// clang-format on

#include "toolkit/win32/Dpi.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Owns one reference to a COM object.
template <class T> class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (object_ != nullptr) {
            object_->Release();
        }
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // For calls that create an object and write its pointer here. Use it on an empty reference
    // only: a pointer already held would be overwritten without its Release.
    T** Out() { return &object_; }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }

private:
    T* object_ = nullptr;
};

// COM for this thread while a picture is decoded; a thread that already has it keeps it.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, for a thread that had COM in this mode already, is a success too and needs its
        // own CoUninitialize. A thread in another mode gives a failure, which must not be
        // balanced.
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

[[noreturn]] void ThrowDamaged(const std::string& origin, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    throw std::runtime_error(
        sys::ToProgramEncoding("Bild ist beschädigt: " + origin + ", Fehler 0x" + code));
}

void Check(HRESULT result, const std::string& origin) {
    // Only failure codes throw; other success codes than S_OK pass.
    if (FAILED(result)) {
        ThrowDamaged(origin, result);
    }
}

} // namespace

Picture DecodePicture(const std::string& bytes, const std::string& origin) {
    if (bytes.empty()) {
        throw std::runtime_error(
            sys::ToProgramEncoding("Bild ist beschädigt: " + origin + ", keine Daten"));
    }
    // The stream takes its length as a DWORD, so a longer input would be cut by the cast below.
    if (bytes.size() > MAXDWORD) {
        ThrowDamaged(origin, E_INVALIDARG);
    }
    // Declared before the references so that it is destroyed after them: each Release must happen
    // while COM is still running.
    ComScope com;
    ComRef<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out())),
          origin);
    ComRef<IWICStream> stream;
    Check(factory->CreateStream(stream.Out()), origin);
    // WIC only reads from the stream; the bytes outlive every object made here.
    Check(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                       static_cast<DWORD>(bytes.size())),
          origin);
    ComRef<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                           decoder.Out()),
          origin);
    ComRef<IWICBitmapFrameDecode> frame;
    // Only the first frame is decoded, also for formats that hold several.
    Check(decoder->GetFrame(0, frame.Out()), origin);
    ComRef<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.Out()), origin);
    // The bytes blue, green, red, alpha read as one little-endian number give 0xAARRGGBB, whatever
    // format the file used.
    Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          origin);
    UINT width = 0, height = 0;
    Check(converter->GetSize(&width, &height), origin);
    // A header may claim any size; one whose pixels would not fit a copy call is refused
    // before anything is allocated.
    const unsigned long long bytesNeeded = 4ULL * width * height;
    // The largest size let through, 32767 by 32767, needs 4294705156 bytes, which still fits the
    // 32-bit size CopyPixels takes.
    if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF || bytesNeeded > MAXDWORD) {
        ThrowDamaged(origin, WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    }

    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    // No rectangle means the whole picture; a stride of exactly width * 4 makes the rows follow
    // each other as in the vector.
    Check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(bytesNeeded),
                                reinterpret_cast<BYTE*>(picture.pixels.data())),
          origin);
    for (std::uint32_t& pixel : picture.pixels) {
        // Drops the alpha without blending: 0x80102030 becomes 0x00102030.
        pixel &= 0x00FFFFFF;
    }
    return picture;
}

std::string PictureResourceName(const std::string& resourcePath) {
    // ":/images/a.png" gives "IMAGES/A.PNG". Only a to z are raised, so the result does not depend
    // on the locale.
    std::string name = resourcePath.rfind(":/", 0) == 0 ? resourcePath.substr(2) : resourcePath;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name;
}

std::string ReadPictureResource(const std::string& resourcePath) {
    const std::string name = PictureResourceName(resourcePath);
    // A null module means the program's own executable.
    HRSRC found = FindResourceA(nullptr, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        throw std::runtime_error("Bild nicht gefunden: " + resourcePath);
    }
    // Copied with the resource's size, as picture data may contain zero bytes.
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
}

Picture LoadPicture(const std::string& resourcePath) {
    return DecodePicture(ReadPictureResource(resourcePath), resourcePath);
}

Picture LoadPictureForDpi(const std::string& resourcePath, int dpi) {
    const std::size_t dot = resourcePath.rfind('.');
    if (win32::UsesSharpPictures(dpi) && dot != std::string::npos) {
        const std::string sharper = resourcePath.substr(0, dot) + "@2x" + resourcePath.substr(dot);
        if (FindResourceA(nullptr, PictureResourceName(sharper).c_str(),
                          MAKEINTRESOURCEA(10) /* RT_RCDATA */) != nullptr) {
            Picture picture = LoadPicture(sharper);
            picture.density = 2;
            return picture;
        }
    }
    return LoadPicture(resourcePath);
}

namespace {

BITMAPINFO InfoOf(const Picture& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // A negative height tells GDI that the first row is the top one, as the decoder delivers it; a
    // positive one would show the picture upside down.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

void PaintPicture(HDC dc, int x, int y, const Picture& picture) {
    if (picture.Empty()) {
        return;
    }
    const BITMAPINFO info = InfoOf(picture);
    SetDIBitsToDevice(
        dc, x, y, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
        static_cast<UINT>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS);
}

void PaintPictureAtDpi(HDC dc, int x, int y, const Picture& picture, int dpi) {
    const int width = win32::ToDevice(picture.LogicalWidth(), dpi);
    const int height = win32::ToDevice(picture.LogicalHeight(), dpi);
    // A picture that already has the wanted device size is copied pixel for pixel, without
    // stretching.
    if (width == picture.width && height == picture.height) {
        PaintPicture(dc, x, y, picture);
        return;
    }
    if (picture.Empty()) {
        return;
    }
    const BITMAPINFO info = InfoOf(picture);
    // This mode repeats or leaves out pixels instead of combining them. The caller's mode is put
    // back afterwards, since the device context is not ours.
    const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, x, y, width, height, 0, 0, picture.width, picture.height,
                  picture.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
}
