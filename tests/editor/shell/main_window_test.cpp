// Where the main window opens: the stored size and place fitted to the work area of a monitor it
// can be seen on, with the window manager's frame inside it too.

#include <gtest/gtest.h>

#include <vector>

#include "editor/shell/main_window.h"

namespace {

using namespace gmr_editor;

// One row of a table run by the loops below. Both tests share the type, so each table fills every
// field in this order even where its function has no use for one.
struct PlacementCase {
    const char *what;
    // On a first start only its size counts: in the maximised table a stored x of 2000 still ends
    // on the primary monitor. Later starts also use its position, to pick the monitor.
    ScreenRect stored;
    bool first_start;
    std::vector<ScreenRect> work_areas; // the primary monitor's first
    // Room for the window manager's border, kept free inside the work area: {2, 30, 2, 2} on 1024
    // x 768 leaves 1020 x 736 at (2, 30). The placed rectangle excludes it.
    FrameMargins frame;
    ScreenRect placed;
};

// Called directly inside EXPECT_TRUE. EXPECT_EQ would not compile with it, as gtest's templates do
// not look for operators in this unnamed namespace.
bool operator==(const ScreenRect &a, const ScreenRect &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(PlaceMainWindow, FitsTheWindowToAMonitorItCanBeSeenOn)
{
    const ScreenRect small{0, 0, 1024, 768};
    const ScreenRect laptop{0, 27, 1600, 873}; // 1600 x 900 with a panel along the top
    const ScreenRect large{0, 0, 2560, 1440};
    // Starts where full_hd ends, so the two form one desktop reaching to x = 3200. A window 800
    // wide stored at x = 3000 would end at 3800 and is moved back to 3200 - 800 = 2400.
    const ScreenRect right{1920, 0, 1280, 1024};
    const ScreenRect full_hd{0, 0, 1920, 1080};
    // The top limit of 5 shows in the centred row: 1440 - 5 leaves 1435, and 5 + (1435 - 720) / 2
    // gives 362, rounded down. It is a limit, not an added offset: a work area starting at y = 27
    // keeps 27, and a monitor above the primary keeps y = -900.
    const PlacementCase cases[] = {
        // what                                          stored                     first  monitors          frame            placed
        {"first start: the work area, below y = 5",      {0, 0, 1920, 1080},        true,  {small},          {},              {0, 5, 1024, 763}},
        {"first start: centred where it fits",           {0, 0, 1280, 720},         true,  {large},          {},              {640, 362, 1280, 720}},
        {"first start: on the primary monitor",          {0, 0, 1920, 1080},        true,  {laptop, right},  {},              {0, 27, 1600, 873}},
        {"first start: the frame fits as well",          {0, 0, 1920, 1080},        true,  {small},          {2, 30, 2, 2},   {2, 30, 1020, 736}},
        {"later start: a window that fits stays",        {2000, 100, 800, 600},     false, {full_hd, right}, {},              {2000, 100, 800, 600}},
        {"later start: moved back over the edge",        {3000, 100, 800, 600},     false, {full_hd, right}, {},              {2400, 100, 800, 600}},
        {"later start: cut to a smaller screen",         {300, -40, 1920, 1080},    false, {laptop},         {},              {0, 27, 1600, 873}},
        {"later start: not under a top panel",           {100, 0, 800, 600},        false, {laptop},         {},              {100, 27, 800, 600}},
        {"later start: an unplugged monitor's window",   {-2000, 100, 800, 600},    false, {full_hd, right}, {},              {0, 100, 800, 600}},
        {"later start: a monitor above the primary",     {100, -900, 800, 600},     false, {full_hd, {0, -1080, 1920, 1080}}, {}, {100, -900, 800, 600}},
        {"later start: no stored size takes the room",   {0, 0, 0, 0},              false, {small},          {},              {0, 5, 1024, 763}},
        {"no monitors: the stored rectangle",            {-50, -60, 3000, 2000},    false, {},               {},              {-50, -60, 3000, 2000}},
    };
    for (const PlacementCase &c : cases) {
        const ScreenRect placed = PlaceMainWindow(c.stored, c.first_start, c.work_areas, c.frame);
        EXPECT_TRUE(placed == c.placed) << c.what << ": got " << placed.x << "," << placed.y << " " << placed.width << " x "
                                        << placed.height;
    }
}

// A window that opens maximised is placed in the same way, but may take the work area's full
// height: a stored size as large as the work area fills it exactly.
TEST(MaximisedMainWindow, FillsTheWorkAreaExactlyWhenTheStoredSizeIsAsLarge)
{
    const ScreenRect laptop{0, 0, 1600, 900};
    const ScreenRect paneled{0, 27, 1600, 873};
    const ScreenRect right{1920, 0, 1280, 1024};
    // Taller than the stored 1080 by 120, so centring shows as y = 60, with no top limit of 5 in
    // the sum.
    const ScreenRect tall{0, 0, 1920, 1200};
    const PlacementCase cases[] = {
        // what                                          stored                     first  monitors          frame  placed
        {"first start: the whole work area from y = 0",  {0, 0, 1920, 1080},        true,  {laptop},         {},    {0, 0, 1600, 900}},
        {"first start: at most the stored size, centred", {0, 0, 1920, 1080},       true,  {tall},           {},    {0, 60, 1920, 1080}},
        {"first start: on the primary monitor",          {2000, 0, 1920, 1080},     true,  {paneled, right}, {},    {0, 27, 1600, 873}},
        {"later start: the stored place kept at y = 0",  {0, 0, 1600, 900},         false, {laptop},         {},    {0, 0, 1600, 900}},
        {"later start: the monitor holding the window",  {2000, 100, 800, 600},     false, {paneled, right}, {},    {2000, 100, 800, 600}},
        {"no monitors: the stored rectangle",            {-50, -60, 3000, 2000},    false, {},               {},    {-50, -60, 3000, 2000}},
    };
    for (const PlacementCase &c : cases) {
        // No frame is passed, so that column stays empty in this table.
        const ScreenRect placed = MaximisedMainWindow(c.stored, c.first_start, c.work_areas);
        EXPECT_TRUE(placed == c.placed) << c.what << ": got " << placed.x << "," << placed.y << " " << placed.width << " x "
                                        << placed.height;
    }
}

} // namespace
