// The overlay's 4-byte block: which per-frame uniform block holds the preview's camera.
layout(push_constant) uniform WidgetDraw {
    uint uniform_index;
} widget_draw;

mat4 WidgetView() { return uniforms[nonuniformEXT(widget_draw.uniform_index)].view; }
mat4 WidgetProjection() { return uniforms[nonuniformEXT(widget_draw.uniform_index)].projection; }
