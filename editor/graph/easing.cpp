// The easing curves of two-node graphs and of the path tools, in doubles: the graph canvas places
// its eased handles with them and the easing tooltip moves its point along them.

#include "editor/shell/editor.h"

namespace gmr_editor {

double EaseInOutCubic(double t)
{
    if (t < 0.5) return 4.0 * t * t * t;
    const double u = 2.0 - 2.0 * t;
    return 1.0 - u * u * u / 2.0;
}

double EaseOutInCubic(double t)
{
    if (t < 0.5) return (2.0 - 2.0 * t) * t;
    return 2.0 * (t - 0.5) * (t - 0.5) + 0.5;
}

double EaseValue(const Editor &, uint32_t easing_type, double t)
{
    switch (easing_type) {
    case gmr_easing_constant: return 0.0;
    case gmr_easing_ease_in_quad: return t * t * t;
    case gmr_easing_ease_out_quad: return 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
    case gmr_easing_ease_in_out_cubic: return EaseInOutCubic(t);
    case gmr_easing_smooth_step: return t * t * (3.0 - 2.0 * t);
    case gmr_easing_ease_out_in_cubic: return EaseOutInCubic(t);
    default: return t; // Linear, and any type without a curve of its own
    }
}

} // namespace gmr_editor
