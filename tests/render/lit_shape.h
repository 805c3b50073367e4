// The shape a draw lit in a read-back picture: where the covered pixels lie, the direction of
// their long axis on screen and their extent along it and across it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace render_test {

struct LitShape {
    uint32_t pixels = 0;         // pixels whose alpha is above the threshold
    float centre_x = 0.0f, centre_y = 0.0f;
    float axis_degrees = 0.0f;   // of the long axis, screen x towards screen y (down), 0 to 180
    float length = 0.0f;         // extent along the long axis, in pixels
    float width = 0.0f;          // extent across it
};

// The covered pixels of an RGBA8 picture `side` pixels square: the long axis is the principal
// axis of their positions, the extents run from the first to the last pixel along each axis.
inline LitShape MeasureLit(const std::vector<uint8_t> &rgba, uint32_t side, uint8_t threshold = 128)
{
    LitShape shape;
    double sx = 0.0, sy = 0.0;
    std::vector<std::pair<float, float>> lit;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            if (rgba[(y * side + x) * 4 + 3] > threshold) {
                lit.push_back({(float)x + 0.5f, (float)y + 0.5f});
                sx += x + 0.5;
                sy += y + 0.5;
            }
    shape.pixels = (uint32_t)lit.size();
    if (lit.empty()) return shape;
    shape.centre_x = (float)(sx / lit.size());
    shape.centre_y = (float)(sy / lit.size());
    double cxx = 0.0, cyy = 0.0, cxy = 0.0;
    for (const auto &[x, y] : lit) {
        const double dx = x - shape.centre_x, dy = y - shape.centre_y;
        cxx += dx * dx;
        cyy += dy * dy;
        cxy += dx * dy;
    }
    const double angle = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
    const float ax = (float)std::cos(angle), ay = (float)std::sin(angle);
    float along_lo = 1e9f, along_hi = -1e9f, across_lo = 1e9f, across_hi = -1e9f;
    for (const auto &[x, y] : lit) {
        const float dx = x - shape.centre_x, dy = y - shape.centre_y;
        const float along = dx * ax + dy * ay, across = -dx * ay + dy * ax;
        along_lo = std::fmin(along_lo, along);
        along_hi = std::fmax(along_hi, along);
        across_lo = std::fmin(across_lo, across);
        across_hi = std::fmax(across_hi, across);
    }
    // A pixel covers one unit around its centre.
    shape.length = along_hi - along_lo + 1.0f;
    shape.width = across_hi - across_lo + 1.0f;
    float degrees = (float)(angle * 180.0 / M_PI);
    if (degrees < 0.0f) degrees += 180.0f;
    shape.axis_degrees = degrees;
    return shape;
}

// The angle between two undirected axes, 0 to 90 degrees.
inline float AxisDifference(float a_degrees, float b_degrees)
{
    float d = std::fmod(std::fabs(a_degrees - b_degrees), 180.0f);
    return d > 90.0f ? 180.0f - d : d;
}

// The direction of screen motion from (x0, y0) to (x1, y1) as an axis, 0 to 180 degrees.
inline float ScreenAxis(float x0, float y0, float x1, float y1)
{
    float degrees = (float)(std::atan2(y1 - y0, x1 - x0) * 180.0 / M_PI);
    if (degrees < 0.0f) degrees += 180.0f;
    if (degrees >= 180.0f) degrees -= 180.0f;
    return degrees;
}

} // namespace render_test
