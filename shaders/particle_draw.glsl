// The push-constant block of a particle layer draw instruction (44 bytes).
layout(push_constant) uniform ParticleDraw {
    uint shape_atlas_index;
    uint color_ramp_index;
    uint gpu_shape_index;
    uint properties_index;
    uint sampler_index;
    uint previous_instances_index;
    uint instruction_word;
    uint uniform_index;
    uint instances_index; // the layer's device buffer of this frame: the sprites the draw pulls
    // Sprites of the stage step before this frame's in `previous_instances_index`; 0 when that
    // buffer holds no such step, and no sprite is linked to it.
    uint previous_sprite_count;
    // What a sprite's stretch takes of the distance it moved since the step before: a step of
    // 1/60 s over the step's own length, so that streaks do not grow with the step.
    float motion_stretch_scale;
} draw;
