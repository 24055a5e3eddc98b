#pragma once

// Where a top-level window goes so that its frame, the window manager's decorations
// included, stays on the screen. Shared by the backends, which measure; this only decides.

// A rectangle of device pixels; right and bottom lie just outside it.
struct TScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct TPlace {
    int left = 0;
    int top = 0;
    bool operator==(const TPlace&) const = default;
};

// What a window is placed by: a corner at unit u lies at device pixel round(u * scale), and
// the frame reaches margins beyond that corner on each side (all zero where the backend places
// the frame itself, or where there is no frame).
struct TFrame {
    int width = 0;  // device pixels, without the margins
    int height = 0; // device pixels, without the margins
    TScreenRect margins;
};

// Where to put the corner, in units, for a frame asked with its own top-left corner at wanted:
// at wanted where the whole frame lies in area (the screen's usable part, its work area)
// there, otherwise at the nearest place where it does. Along a side where the frame is larger
// than area, its top or left edge lies on area's, so that the caption and the close box can be
// reached. With a fractional scale, a unit short of where the far edge would touch area's.
TPlace KeepFrameOnScreen(TPlace wanted, const TFrame& frame, const TScreenRect& area, double scale);

// The scales the program draws its windows at; pictures come in sets for 1 and 2.
inline constexpr double DrawingScales[] = {2.0, 1.5, 1.25, 1.0};

// The scale to draw a window of width x height units at: the screen's own when the window with
// its frame fits area there, otherwise the largest of DrawingScales below it at which it fits,
// and 1 when none does. The frame's margins are device pixels, which the window manager draws
// whatever the program's scale.
double LargestFittingScale(double screenScale, int width, int height, const TScreenRect& margins,
                           const TScreenRect& area);
