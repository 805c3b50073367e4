// The push-constant block of the recorded-sprite billboards (56 bytes): the same indexes as a
// particle draw, placed for the sprite-data pass, and the tile the copy is drawn at.
layout(push_constant) uniform BillboardDraw {
    uint billboards_index; // the pulled draw's billboards; the instanced one leaves it unread
    uint unused[3];
    uint shape_atlas_index;
    uint color_ramp_index;
    uint gpu_shape_index;
    uint properties_index;
    uint sampler_index;
    uint unused_after[2];
    uint uniform_index;
    vec2 tile_offset; // clip-space offset of this copy
} draw;
