#include "toolkit/Placement.h"

#include <cmath>

namespace {

int DevicePixel(int unit, double scale) {
    return static_cast<int>(std::lround(unit * scale));
}

// The smallest unit whose device pixel is at least first.
int FirstUnitFrom(int first, double scale) {
    int unit = static_cast<int>(std::ceil(first / scale));
    while (DevicePixel(unit - 1, scale) >= first) {
        --unit;
    }
    while (DevicePixel(unit, scale) < first) {
        ++unit;
    }
    return unit;
}

// The largest unit whose device pixel is at most last.
int LastUnitUpTo(int last, double scale) {
    int unit = static_cast<int>(std::floor(last / scale));
    while (DevicePixel(unit + 1, scale) <= last) {
        ++unit;
    }
    while (DevicePixel(unit, scale) > last) {
        --unit;
    }
    return unit;
}

// One axis: the frame covers [corner, corner + size) in device pixels, the area [start, end).
int KeepOnAxis(int wanted, int size, int start, int end, double scale) {
    const int corner = DevicePixel(wanted, scale);
    if (corner >= start && corner + size <= end) {
        return wanted;
    }
    const int first = FirstUnitFrom(start, scale);
    if (size > end - start || corner < start) {
        return first;
    }
    // Never past the area's start: with a coarse scale the last unit that keeps the far edge
    // inside can lie before it.
    const int last = LastUnitUpTo(end - size, scale);
    return last < first ? first : last;
}

} // namespace

TPlace KeepFrameOnScreen(TPlace wanted, const TFrame& frame, const TScreenRect& area,
                         double scale) {
    if (!(scale > 0)) {
        scale = 1;
    }
    const TScreenRect& m = frame.margins;
    // The corner lies margin pixels inside the frame: the area of the corner is shifted so.
    const int left = FirstUnitFrom(DevicePixel(wanted.left, scale) + m.left, scale);
    const int top = FirstUnitFrom(DevicePixel(wanted.top, scale) + m.top, scale);
    return {KeepOnAxis(left, frame.width + m.left + m.right, area.left + m.left,
                       area.right + m.left, scale),
            KeepOnAxis(top, frame.height + m.top + m.bottom, area.top + m.top, area.bottom + m.top,
                       scale)};
}

double LargestFittingScale(double screenScale, int width, int height, const TScreenRect& margins,
                           const TScreenRect& area) {
    const auto fits = [&](double scale) {
        return DevicePixel(width, scale) + margins.left + margins.right <= area.right - area.left &&
               DevicePixel(height, scale) + margins.top + margins.bottom <= area.bottom - area.top;
    };
    if (screenScale <= 1.0 || fits(screenScale)) {
        return screenScale;
    }
    for (const double scale : DrawingScales) {
        if (scale < screenScale && fits(scale)) {
            return scale;
        }
    }
    return 1.0;
}
