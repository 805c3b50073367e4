// The easing curves in doubles, at known points of each type, and the two piecewise curves meeting
// where their halves join.

#include <gtest/gtest.h>

#include "editor/shell/editor.h"

namespace {

using namespace gmr_editor;

TEST(Easing, EachTypeAtKnownPoints)
{
    struct Case {
        uint32_t type;
        double t, value;
    };
    const Case cases[] = {
        {gmr_easing_constant, 0.0, 0.0},
        {gmr_easing_constant, 0.7, 0.0},
        {gmr_easing_constant, 1.0, 0.0},
        {gmr_easing_ease_in_quad, 0.25, 0.015625},
        {gmr_easing_ease_in_quad, 1.0, 1.0},
        {gmr_easing_ease_out_quad, 0.25, 0.578125},
        {gmr_easing_ease_out_quad, 0.0, 0.0},
        {gmr_easing_ease_in_out_cubic, 0.25, 0.0625},
        {gmr_easing_ease_in_out_cubic, 0.75, 0.9375},
        {gmr_easing_ease_in_out_cubic, 1.0, 1.0},
        {gmr_easing_linear, 0.3, 0.3},
        {gmr_easing_smooth_step, 0.25, 0.15625},
        {gmr_easing_smooth_step, 0.5, 0.5},
        {gmr_easing_ease_out_in_cubic, 0.25, 0.375},
        {gmr_easing_ease_out_in_cubic, 0.75, 0.625},
        {gmr_easing_ease_out_in_cubic, 1.0, 1.0},
        {1, 0.3, 0.3},  // a legacy type without a curve of its own eases linearly
        {99, 0.8, 0.8},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(EaseValue(editor, c.type, c.t), c.value) << "type " << c.type << " at " << c.t;
    EXPECT_DOUBLE_EQ(EaseInOutCubic(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(EaseOutInCubic(0.75), 0.625);
}

TEST(Easing, PiecewiseHalvesMeetAtTheMiddle)
{
    for (double (*ease)(double) : {EaseInOutCubic, EaseOutInCubic}) {
        EXPECT_DOUBLE_EQ(ease(0.5), 0.5);
        EXPECT_NEAR(ease(0.5 - 1e-9), 0.5, 1e-8);
        EXPECT_NEAR(ease(0.5 + 1e-9), 0.5, 1e-8);
    }
}

} // namespace
