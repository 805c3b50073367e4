// Particle shapes drawn from formulas: each pixel's alpha from its distance to the centre (and,
// for smoke, a few octaves of value noise), the colour white. Only integer hashing and plain float
// maths, so the bytes do not depend on the machine.

#include "example_shapes.h"

#include <cmath>
#include <stb_image_write.h>

namespace example_shapes {

namespace {

constexpr uint32_t kSide = 64;

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
float Smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// A value in [0, 1) for a lattice point, from an integer hash.
float LatticeValue(int x, int y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float)(h & 0xFFFFu) / 65536.0f;
}

// Value noise that wraps every `period` lattice cells, smoothly interpolated.
float ValueNoise(float x, float y, int period, uint32_t seed)
{
    const int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    const float fx = Smooth(x - (float)x0), fy = Smooth(y - (float)y0);
    auto at = [&](int ix, int iy) { return LatticeValue(((ix % period) + period) % period, ((iy % period) + period) % period, seed); };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Four octaves of value noise, in [0, 1].
float Clouds(float u, float v)
{
    float sum = 0.0f, weight = 0.5f, total = 0.0f;
    int period = 4;
    for (uint32_t octave = 0; octave < 4; ++octave) {
        sum += weight * ValueNoise(u * (float)period, v * (float)period, period, octave + 1);
        total += weight;
        weight *= 0.5f;
        period *= 2;
    }
    return sum / total;
}

// The alpha of `kind` at (x, y), each in [-1, 1] from the image's centre.
float Alpha(Kind kind, float x, float y)
{
    const float r = std::sqrt(x * x + y * y);
    switch (kind) {
    case soft_particle: {
        const float edge = Clamp01(1.0f - r);
        return edge * edge * (0.6f + 0.4f * edge);
    }
    case spark: {
        // Narrow across, long along; brightest a little ahead of the middle like a moving spark.
        const float across = std::exp(-(x * x) / (2.0f * 0.06f * 0.06f));
        const float along = std::exp(-((y + 0.15f) * (y + 0.15f)) / (2.0f * 0.38f * 0.38f));
        return Clamp01(across * along * 1.2f);
    }
    case smoke_puff: {
        const float edge = Clamp01(1.0f - r);
        const float clouds = Clouds((x + 1.0f) * 0.5f, (y + 1.0f) * 0.5f);
        return Clamp01((clouds - 0.28f) * 1.9f) * Smooth(edge) * 0.85f;
    }
    case flare: {
        const float core = std::exp(-(r * r) / (2.0f * 0.09f * 0.09f));
        const float halo = 0.35f * std::exp(-(r * r) / (2.0f * 0.35f * 0.35f));
        const float fade = Clamp01(1.0f - r);
        const float rays = (std::exp(-(x * x) / (2.0f * 0.025f * 0.025f)) + std::exp(-(y * y) / (2.0f * 0.025f * 0.025f))) *
                           0.55f * fade * fade;
        return Clamp01(core + halo * fade + rays);
    }
    case ribbon_band: {
        // A ribbon samples the image along its length in x and across its width in y.
        const float across = Clamp01(1.0f - y * y);
        const float ends = Smooth(Clamp01((1.0f - std::fabs(x)) / 0.12f));
        return across * std::sqrt(across) * ends;
    }
    case kind_count: break;
    }
    return 0.0f;
}

void AppendBytes(void *context, void *data, int size)
{
    auto *png = (std::vector<uint8_t> *)context;
    png->insert(png->end(), (const uint8_t *)data, (const uint8_t *)data + size);
}

} // namespace

Shape Make(Kind kind)
{
    static const char *const names[kind_count] = {"soft_particle.png", "spark.png", "smoke_puff.png", "flare.png",
                                                         "ribbon_band.png"};
    Shape shape;
    shape.name = names[kind];
    shape.side = kSide;
    std::vector<uint8_t> pixels(kSide * kSide * 4, 255);
    for (uint32_t py = 0; py < kSide; ++py)
        for (uint32_t px = 0; px < kSide; ++px) {
            const float x = ((float)px + 0.5f) / (float)kSide * 2.0f - 1.0f;
            const float y = ((float)py + 0.5f) / (float)kSide * 2.0f - 1.0f;
            pixels[(py * kSide + px) * 4 + 3] = (uint8_t)std::lround(Alpha(kind, x, y) * 255.0f);
        }
    stbi_write_png_to_func(AppendBytes, &shape.png, (int)kSide, (int)kSide, 4, pixels.data(), (int)kSide * 4);
    return shape;
}

} // namespace example_shapes
