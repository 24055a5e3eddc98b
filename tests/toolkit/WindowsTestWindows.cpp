/*
 * Opens real popup windows filled with one colour, so that a test can read from the screen what is
 * shown at a point. The constructor and Repaint both give a new brush to the window class and then
 * call Settle, so that the colour has been painted when they return. ShownPixel does not settle
 * first, so a caller that changes a window in some other way has to call Settle before reading.
 * BmpBytes needs no window: it lays out a bitmap file in memory.
 */
#include "WindowsTestWindows.h"

#include <cstring>
#include <vector>

namespace {

constexpr char TestClass[] = "WandelwerkTestWindow";

void RegisterTestClass() {
    // The static is initialised once, so only the first window registers the class; registering
    // the same name again in one process would fail.
    static const bool registered = [] {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = TestClass;
        return RegisterClassExA(&windowClass) != 0;
    }();
    (void)registered;
}

COLORREF ToColorRef(std::uint32_t colour) {
    // COLORREF keeps red in its low byte: 0xFF8000 becomes RGB(255, 128, 0), which is 0x000080FF.
    return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

} // namespace

TestWindow::TestWindow(int width, int height, std::uint32_t colour) {
    RegisterTestClass();
    brush_ = CreateSolidBrush(ToColorRef(colour));
    window_ = CreateWindowExA(0, TestClass, "Wandelwerk test", WS_POPUP | WS_CLIPCHILDREN, 100, 100,
                              width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetClassLongPtrA(window_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_));
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    Settle(window_);
}

void TestWindow::Repaint(std::uint32_t colour) {
    HBRUSH old = brush_;
    brush_ = CreateSolidBrush(ToColorRef(colour));
    SetClassLongPtrA(window_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_));
    // The old brush is deleted only after the class holds the new one, since erasing uses the
    // brush of the class.
    DeleteObject(old);
    Settle(window_);
}

TestWindow::~TestWindow() {
    DestroyWindow(window_);
    DeleteObject(brush_);
}

void Settle(HWND window) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    UpdateWindow(window);
    GdiFlush();
}

std::uint32_t ShownPixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return static_cast<std::uint32_t>(GetRValue(colour)) << 16 |
           static_cast<std::uint32_t>(GetGValue(colour)) << 8 | GetBValue(colour);
}

std::string BmpBytes(int width, int height, const std::uint32_t* pixels) {
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes * height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    // Rows from the bottom, blue, green, red.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(rowBytes), '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[y * width + x];
            row[x * 3] = static_cast<char>(pixel & 0xFF);
            row[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
        }
        bytes += row;
    }
    return bytes;
}
