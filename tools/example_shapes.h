// The particle shapes the example and preset libraries draw with, made from code at build time:
// white pixels whose alpha is the shape, so an emitter's colour ramp gives them their colour.
#pragma once

#include <cstdint>
#include <vector>

namespace example_shapes {

enum Kind {
    soft_particle, // a round particle fading smoothly to its edge
    spark,         // a thin streak, long along the sprite's height, for sprites aligned to their motion
    smoke_puff,    // a ragged cloud of noise inside a soft round edge
    flare,         // a bright core in a halo, crossed by four thin rays
    ribbon_band,   // a band soft across its width and full along its length, tapering at both ends
    kind_count
};

struct Shape {
    const char *name;            // the image's file name, as an imported shape would carry
    uint32_t side;               // width and height in pixels
    std::vector<uint8_t> png;    // the image, PNG-encoded as the library stores it
};

// The shape of `kind`; the same bytes on every run.
Shape Make(Kind kind);

} // namespace example_shapes
