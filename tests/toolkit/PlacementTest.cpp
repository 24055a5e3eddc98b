// The rule that keeps a window's frame on the screen, at every scale the backends meet.
#include "toolkit/Placement.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

struct PlacementCase {
    const char* label;
    TPlace wanted;
    TFrame frame;
    TScreenRect area;
    double scale;
    TPlace expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.label;
}

class KeepFrameOnScreenTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(KeepFrameOnScreenTest, PlacesTheWholeFrameOnTheArea) {
    const PlacementCase& c = GetParam();
    const TPlace place = KeepFrameOnScreen(c.wanted, c.frame, c.area, c.scale);
    EXPECT_EQ(place.left, c.expected.left);
    EXPECT_EQ(place.top, c.expected.top);
}

// The window: 638 x 408 units of client area. Without margins the corner placed is the
// frame's own (no window manager; on Windows the outer rectangle); openbox adds one pixel on
// three sides and a caption bar of 20 around the corner placed, the client area's.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepFrameOnScreenTest,
    testing::Values(
        PlacementCase{
            "FitsWhereAsked", {184, 168}, {640, 430, {}}, {0, 0, 1280, 1024}, 1, {184, 168}},
        PlacementCase{"FitsExactlyAtTheFarEdges",
                      {642, 594},
                      {638, 430, {}},
                      {0, 0, 1280, 1024},
                      1,
                      {642, 594}},
        PlacementCase{
            "OnePixelTooFar", {643, 595}, {638, 430, {}}, {0, 0, 1280, 1024}, 1, {642, 594}},
        // 45 units would start at device pixel 68 (67.5 rounded) and end one past the screen.
        PlacementCase{"OneAndAHalfRoundsInwards",
                      {184, 168},
                      {957, 612, {}},
                      {0, 0, 1024, 768},
                      1.5,
                      {44, 104}},
        PlacementCase{
            "OneAndAHalfWithAFrame", {184, 168}, {959, 644, {}}, {0, 0, 1024, 768}, 1.5, {43, 82}},
        PlacementCase{
            "TwiceOnASmallScreen", {184, 168}, {1278, 840, {}}, {0, 0, 800, 600}, 2, {0, 0}},
        PlacementCase{
            "WiderThanTheArea", {184, 168}, {1300, 430, {}}, {0, 0, 1280, 1024}, 1, {0, 168}},
        PlacementCase{"HigherThanAWorkAreaBelowAPanel",
                      {184, 168},
                      {640, 1000, {}},
                      {0, 30, 1280, 1000},
                      1,
                      {184, 30}},
        PlacementCase{"WorkAreaBesideAPanelOnTheLeft",
                      {10, 168},
                      {640, 430, {}},
                      {48, 0, 1280, 1024},
                      1,
                      {48, 168}},
        PlacementCase{
            "AboveAndLeftOfTheArea", {-50, -20}, {640, 430, {}}, {0, 0, 1280, 1024}, 1, {0, 0}},
        // At twice the scale a corner lies only on even device pixels: where none keeps the far
        // edge inside, the near edge stays inside.
        PlacementCase{"CoarseScaleKeepsTheNearEdge",
                      {100, 100},
                      {1277, 100, {}},
                      {1, 0, 1279, 1024},
                      2,
                      {1, 100}},
        PlacementCase{"OpenboxFitsWhereAsked",
                      {184, 168},
                      {638, 408, {1, 20, 1, 1}},
                      {0, 0, 1280, 1024},
                      1,
                      {185, 188}},
        PlacementCase{"OpenboxAtOneAndAHalf",
                      {184, 168},
                      {957, 612, {1, 20, 1, 1}},
                      {0, 0, 1024, 768},
                      1.5,
                      {44, 103}},
        PlacementCase{"OpenboxTwiceOnALargeScreen",
                      {184, 168},
                      {1276, 816, {1, 20, 1, 1}},
                      {0, 0, 1280, 1024},
                      2,
                      {1, 103}},
        // Across, unit 0 would put the frame a pixel off the screen, unit 1 a pixel inside it;
        // down, unit 13 puts the client area at 20 (19.5 rounded) and the frame at 0.
        PlacementCase{"OpenboxLargerThanTheScreen",
                      {184, 168},
                      {957, 612, {1, 20, 1, 1}},
                      {0, 0, 800, 600},
                      1.5,
                      {1, 13}},
        PlacementCase{
            "SecondMonitor", {1500, 100}, {640, 430, {}}, {1280, 0, 2048, 768}, 1, {1408, 100}}),
    [](const auto& info) { return info.param.label; });

} // namespace

namespace {

struct ScaleCase {
    const char* label;
    double screenScale;
    TScreenRect margins;
    TScreenRect area;
    double expected;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.label;
}

class LargestFittingScaleTest : public testing::TestWithParam<ScaleCase> {};

// The program's window, 638 x 408 units, with openbox's frame (1 pixel, a caption of 20).
TEST_P(LargestFittingScaleTest, DrawsTheWindowAtTheLargestScaleThatFits) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(LargestFittingScale(c.screenScale, 638, 408, c.margins, c.area), c.expected);
}

const TScreenRect OpenboxFrame{1, 20, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, LargestFittingScaleTest,
    testing::Values(ScaleCase{"FitsAtTheScreensScale", 2, OpenboxFrame, {0, 0, 1280, 1024}, 2},
                    ScaleCase{"FitsExactlyWithItsFrame", 2, OpenboxFrame, {0, 0, 1278, 837}, 2},
                    ScaleCase{"APixelTooNarrow", 2, OpenboxFrame, {0, 0, 1277, 837}, 1.5},
                    ScaleCase{"TwiceOn1024x768", 2, OpenboxFrame, {0, 0, 1024, 768}, 1.5},
                    ScaleCase{"OneAndAHalfOn1024x768", 1.5, OpenboxFrame, {0, 0, 1024, 768}, 1.5},
                    ScaleCase{"TwiceOn800x600", 2, OpenboxFrame, {0, 0, 800, 600}, 1.25},
                    ScaleCase{"NothingFits", 2, OpenboxFrame, {0, 0, 640, 480}, 1},
                    ScaleCase{"ThriceOn1280x1024", 3, OpenboxFrame, {0, 0, 1280, 1024}, 2},
                    ScaleCase{"BetweenTheSteps", 1.75, {}, {0, 0, 1024, 768}, 1.5},
                    ScaleCase{"WorkAreaWithAPanel", 1.5, OpenboxFrame, {0, 0, 1024, 630}, 1.25},
                    ScaleCase{"BelowOneStays", 0.75, OpenboxFrame, {0, 0, 320, 240}, 0.75}));

} // namespace
