#pragma once

// Real top-level windows for the Windows backend's tests, on the X server of the test run,
// and reading back what they show.

#include <cstdint>
#include <string>
#include <windows.h>

// A shown top-level window without frame at 100, 100 whose client area of width x height
// is painted in colour (0x00RRGGBB); destroyed with the object.
class TestWindow {
public:
    TestWindow(int width, int height, std::uint32_t colour);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Handle() const { return window_; }
    // Paints the client area anew in another colour.
    void Repaint(std::uint32_t colour);

private:
    HWND window_ = nullptr;
    HBRUSH brush_ = nullptr;
};

// Handles every waiting message of this thread and paints what is due.
void Settle(HWND window);
// The colour (0x00RRGGBB) the screen shows at x, y of the window's client area.
std::uint32_t ShownPixel(HWND window, int x, int y);

// The bytes of a 24-bit BMP of width x height pixels given as 0x00RRGGBB, rows from the top.
std::string BmpBytes(int width, int height, const std::uint32_t* pixels);
