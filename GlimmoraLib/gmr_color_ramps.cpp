// gmr_color_ramps.cpp - colour ramps: the colour graphs of an emitter or ribbon emitter baked
// into one row of 256 half-float texels, rows shared between sets with identical colours, and
// the graph copies that move colour graphs between sets.
//
// Index
//   [SECTION] Colour spaces
//   [SECTION] Baking a row
//   [SECTION] Rows, sharing and updates
//   [SECTION] Colour graph copies

#include "gmr_graph_internal.h"

#include <initializer_list>

//-----------------------------------------------------------------------------
// [SECTION] Colour spaces
//-----------------------------------------------------------------------------

gmr_vec3 gmr__srgb_to_oklab(float r, float g, float b) {
    // The matrices below work on linear light, so the sRGB curve has to come off first.
    const float lr = gmr__srgb_to_linear(r), lg = gmr__srgb_to_linear(g), lb = gmr__srgb_to_linear(b);
    const float l = cbrtf(0.4122214708f * lr + 0.5363325363f * lg + 0.0514459929f * lb);
    const float m = cbrtf(0.2119034982f * lr + 0.6806995451f * lg + 0.1073969566f * lb);
    const float s = cbrtf(0.0883024619f * lr + 0.2817188376f * lg + 0.6299787005f * lb);
    // Lightness goes in x and the two colour axes in y and z. The rows of the second and third
    // line sum to about zero, so a grey, where l, m and s are equal, gets axes near 0; white gives
    // about {1, 0, 0}.
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

gmr_vec3 gmr__rgb_to_hsl(float r, float g, float b) {
    const float hi = fmaxf(r, fmaxf(g, b)), lo = fminf(r, fminf(g, b));
    const float lightness = (hi + lo) * 0.5f;
    const float delta = hi - lo;
    // A grey has no hue, and black or white would also make the saturation divisor below zero, so
    // both hue and saturation are returned as 0.
    if (delta < 0.00001f) return {0.0f, 0.0f, lightness};
    const float saturation = delta / (1.0f - fabsf(2.0f * lightness - 1.0f));
    float hue;
    if (hi == r) {
        hue = fmodf((g - b) / delta, 6.0f);
        // Reds leaning to blue come out negative and are moved up one turn: {1, 0, 0.5} gives
        // -0.5, then 5.5, and a returned hue of 5.5 / 6 = 0.917.
        if (hue < 0.0f) hue += 6.0f;
    } else if (hi == g) {
        hue = (b - r) / delta + 2.0f;
    } else {
        hue = (r - g) / delta + 4.0f;
    }
    return {hue / 6.0f, saturation, lightness};
}

// Expects the hue as a fraction of a turn that is not negative, the form gmr__rgb_to_hsl returns
// and gmr__stop_color keeps. Hue 0.5 with saturation 1 and lightness 0.5 gives chroma 1, sector 3
// and x = 1, so case 3 yields {0, 1, 1}, cyan.
gmr_vec3 gmr__hsl_to_rgb(gmr_vec3 hsl) {
    const float h = hsl.x, s = hsl.y, l = hsl.z;
    if (s < 0.00001f) return {l, l, l};
    const float chroma = (1.0f - fabsf(2.0f * l - 1.0f)) * s;
    const float sector = h * 6.0f;
    const float x = chroma * (1.0f - fabsf(fmodf(sector, 2.0f) - 1.0f));
    const float m = l - chroma * 0.5f;
    gmr_vec3 rgb;
    switch ((int)sector) {
    case 0: rgb = {chroma, x, 0}; break;
    case 1: rgb = {x, chroma, 0}; break;
    case 2: rgb = {0, chroma, x}; break;
    case 3: rgb = {0, x, chroma}; break;
    case 4: rgb = {x, 0, chroma}; break;
    // Also takes a hue of exactly 1: sector 6 gives x = 0 and so the same red as hue 0.
    default: rgb = {chroma, 0, x}; break;
    }
    return {rgb.x + m, rgb.y + m, rgb.z + m};
}

//-----------------------------------------------------------------------------
// [SECTION] Baking a row
//-----------------------------------------------------------------------------

// The graphs a ramp is baked from, by set kind; false for sets that carry no colours.
struct gmr__ramp_graphs {
    const gmr_graph* red;
    const gmr_graph* green;
    const gmr_graph* blue;
    const gmr_graph* alpha;
    // Multiplies red, green and blue in the bake; alpha is not scaled by it.
    const gmr_graph* heat;
};

static bool gmr__get_ramp_graphs(const gmr_graph_set* set, gmr__ramp_graphs* out) {
    uint32_t first, heat;
    // The graph indexes are fixed per kind, so the set must hold its full graph count before any
    // is used. A set whose graphs were released fails here even though its type still matches.
    if (set->type == gmr_graph_set_emitter && set->graphs.current_size >= gmr_EMITTER_GRAPH_COUNT) {
        first = 31;
        heat = 39;
    } else if (set->type == gmr_graph_set_ribbon && set->graphs.current_size >= gmr_RIBBON_GRAPH_COUNT) {
        first = 13;
        heat = 21;
    } else {
        return false;
    }
    // The pointers handed out lead into the set's own list and hold only as long as that list is
    // not resized.
    const gmr_graph* graphs = set->graphs.data;
    *out = {&graphs[first], &graphs[first + 1], &graphs[first + 2], &graphs[first + 3], &graphs[heat]};
    return true;
}

static void gmr__write_texel(gmr_color_ramp_bitmap* bitmap, uint32_t row, uint32_t k, gmr_vec4 color) {
    const uint64_t offset = (uint64_t)k * bitmap->bytes_per_texel + (uint64_t)row * bitmap->bytes_per_row;
    // Tests the end of the texel, not its start. With 8-byte texels in 2048-byte rows, texel 255
    // of row 1 starts at 4088 and needs a byte_size of at least 4096; a write that would run past
    // is dropped.
    if (!bitmap->pixels || offset + sizeof(uint64_t) > bitmap->byte_size) return;
    const uint64_t texel = gmr__float4_to_half4(color);
    memcpy((uint8_t*)bitmap->pixels + offset, &texel, sizeof(texel));
}

// Colour stops of the perceptual modes: the distinct frames of all colour nodes, ascending.
struct gmr__ramp_stops {
    float frame[GMR_COLOR_RAMP_WIDTH];
    // Parallel to frame and already in the space the mode blends in: Oklab as lightness and two
    // axes, or hue, saturation and lightness.
    gmr_vec3 color[GMR_COLOR_RAMP_WIDTH];
    uint32_t count;
};

// Works in three passes: gather the frames, sort them, then evaluate the three channels at each
// one. The colours have to wait for the sort so that they line up with the final frame order.
static void gmr__collect_stops(const gmr__ramp_graphs& g, uint32_t mode, gmr__ramp_stops* stops) {
    stops->count = 0;
    const gmr_graph* channels[3] = {g.red, g.green, g.blue};
    for (const gmr_graph* graph : channels) {
        for (uint32_t i = 0; i < graph->nodes.current_size && stops->count < GMR_COLOR_RAMP_WIDTH; ++i) {
            const float frame = gmr__node(graph, i)->frame;
            bool taken = false;
            // Frames closer than 0.0001 count as one stop, and the first found is kept, looking
            // through red, then green, then blue.
            for (uint32_t j = 0; j < stops->count && !taken; ++j) taken = fabsf(stops->frame[j] - frame) < 0.0001f;
            if (!taken) stops->frame[stops->count++] = frame;
        }
    }
    // An insertion sort, needed because the frames were gathered channel by channel.
    // gmr__stop_color relies on the ascending order.
    for (uint32_t i = 1; i < stops->count; ++i) {
        const float key = stops->frame[i];
        uint32_t j = i;
        for (; j > 0 && stops->frame[j - 1] > key; --j) stops->frame[j] = stops->frame[j - 1];
        stops->frame[j] = key;
    }
    for (uint32_t i = 0; i < stops->count; ++i) {
        // A channel without a node at this frame still contributes its interpolated value. Red
        // nodes at 0 and 1 with a green node at 0.5 make three stops, and the middle one takes red
        // from between its two nodes.
        const float x = stops->frame[i];
        const float r = gmr__get_graph_value_linear(g.red, x);
        const float gr = gmr__get_graph_value_linear(g.green, x);
        const float b = gmr__get_graph_value_linear(g.blue, x);
        // The oklch mode keeps its stops as rectangular Oklab, so they blend per component and
        // need no hue wrapping; only the HSL mode has a hue in x.
        stops->color[i] = mode == gmr_color_mode_oklch ? gmr__srgb_to_oklab(r, gr, b) : gmr__rgb_to_hsl(r, gr, b);
    }
}

// The stop colour at x, blended between the stops around it; ends hold the nearest stop.
static gmr_vec3 gmr__stop_color(const gmr__ramp_stops& stops, uint32_t mode, float x) {
    if (stops.count == 0) return {0.0f, 0.0f, 0.0f};
    uint32_t above = 0;
    while (above < stops.count && stops.frame[above] < x) ++above;
    if (above == stops.count) return stops.color[stops.count - 1];
    // With above at 0, x lies before the first stop and there is nothing below to blend from.
    if (stops.frame[above] == x || above == 0) return stops.color[above];
    const uint32_t below = above - 1;
    const float span = stops.frame[above] - stops.frame[below];
    if (span < 0.0001f) return stops.color[below];
    const float u = (x - stops.frame[below]) / span;
    const gmr_vec3 a = stops.color[below], b = stops.color[above];
    gmr_vec3 out = {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u};
    if (mode == gmr_color_mode_hsl) {
        // Hue goes the shorter way round the circle.
        float d = b.x - a.x;
        // From hue 0.9 to 0.1 the plain difference is -0.8, which becomes 0.2, so the blend
        // crosses the wrap point instead of passing through the hues between.
        if (d > 0.5f) d -= 1.0f;
        if (d < -0.5f) d += 1.0f;
        float h = a.x + d * u;
        // Brings the hue back into one turn, since the shorter way can leave it: 0.95 + 0.1 gives
        // 1.05 and is stored as 0.05. A negative hue would pick the wrong sector in
        // gmr__hsl_to_rgb.
        out.x = h - floorf(h);
    }
    return out;
}

// Rows baked lately on this thread, by everything the bake reads: loads of libraries whose
// colours are the defaults, or the same as the last load's, copy the row instead of baking it
// again. Whole inputs are compared, not a hash of them, so a copied row is always the one the
// bake would make.
namespace {
struct gmr__baked_row {
    uint32_t input_size;  // 0: empty
    // Sets whose inputs exceed this size are still baked, but their rows are not kept for reuse.
    uint8_t input[3072];
    uint8_t texels[GMR_COLOR_RAMP_ROW_BYTES];
};
constexpr uint32_t gmr__baked_row_count = 4;
// One set of rows per thread, so lookups and replacements need no lock.
thread_local gmr__baked_row gmr__baked_rows[gmr__baked_row_count];
thread_local uint32_t gmr__next_baked_row = 0;

// The bake's inputs as bytes: the mode, then each graph's evaluation fields and nodes. False when
// they do not fit.
bool gmr__ramp_input(const gmr__ramp_graphs& g, uint32_t mode, uint8_t* out, uint32_t* size) {
    uint32_t n = 0;
    auto put = [&](const void* bytes, uint32_t count) {
        // Checked before the copy, so a part that does not fit writes nothing and n still marks
        // the end of the valid bytes.
        if (n + count > sizeof(gmr__baked_row::input)) return false;
        memcpy(out + n, bytes, count);
        n += count;
        return true;
    };
    if (!put(&mode, sizeof(mode))) return false;
    for (const gmr_graph* graph : {g.red, g.green, g.blue, g.alpha, g.heat}) {
        // The node count goes in ahead of the nodes, so the bytes show where each graph ends and a
        // node moved from one channel to the next gives a different input.
        const uint32_t fields[6] = {graph->preset, graph->type, graph->easing_type, graph->oscillator_type,
                                    graph->flags, graph->nodes.current_size};
        const float oscillator[4] = {graph->oscillator_frequency, graph->oscillator_amplitude, graph->oscillator_offset_x,
                                     graph->oscillator_offset_y};
        if (!put(fields, sizeof(fields)) || !put(oscillator, sizeof(oscillator)) || !put(graph->cache, sizeof(graph->cache)))
            return false;
        for (uint32_t i = 0; i < graph->nodes.current_size; ++i)
            if (!put(gmr__node(graph, i), sizeof(gmr_graph_node))) return false;
    }
    *size = n;
    return true;
}
} // namespace

static void gmr__bake_color_ramp(const gmr_graph_set* set, const gmr__ramp_graphs& g, gmr_color_ramp_bitmap* bitmap,
                                 uint32_t row);

// Reuses a kept row when the inputs match byte for byte, and otherwise bakes into the bitmap and
// keeps a copy. A set that carries no colours returns before anything is written, leaving the row
// as it was.
void gmr__compile_color_ramp(const gmr_graph_set* set, gmr_color_ramp_bitmap* bitmap, uint32_t row) {
    gmr__ramp_graphs g;
    if (!set || !bitmap || !gmr__get_ramp_graphs(set, &g)) return;
    const uint64_t offset = (uint64_t)row * bitmap->bytes_per_row;
    // Rows are kept and copied as one block, which is valid only for the standard layout with the
    // full row inside the bitmap. Other bitmaps go through the bake, where gmr__write_texel checks
    // each texel on its own.
    const bool whole_row = bitmap->pixels && bitmap->bytes_per_row == GMR_COLOR_RAMP_ROW_BYTES &&
                           bitmap->bytes_per_texel == GMR_COLOR_RAMP_TEXEL_BYTES && offset + GMR_COLOR_RAMP_ROW_BYTES <= bitmap->byte_size;
    uint8_t input[sizeof(gmr__baked_row::input)];
    uint32_t input_size = 0;
    if (!whole_row || !gmr__ramp_input(g, set->color_interpolation_mode, input, &input_size)) {
        gmr__bake_color_ramp(set, g, bitmap, row);
        return;
    }
    uint8_t* pixels = (uint8_t*)bitmap->pixels + offset;
    for (const gmr__baked_row& baked : gmr__baked_rows) {
        // An empty entry cannot match: input_size is at least the size of the mode here, while an
        // empty entry holds 0.
        if (baked.input_size == input_size && memcmp(baked.input, input, input_size) == 0) {
            memcpy(pixels, baked.texels, GMR_COLOR_RAMP_ROW_BYTES);
            return;
        }
    }
    gmr__bake_color_ramp(set, g, bitmap, row);
    // Entries are replaced in turn, 0, 1, 2, 3 and then 0 again. A hit does not move this on, so a
    // row used often is still replaced when its turn comes.
    gmr__baked_row& kept = gmr__baked_rows[gmr__next_baked_row++ % gmr__baked_row_count];
    kept.input_size = input_size;
    memcpy(kept.input, input, input_size);
    // The texels are read back from the bitmap, so this must follow the bake.
    memcpy(kept.texels, pixels, GMR_COLOR_RAMP_ROW_BYTES);
}

static void gmr__bake_color_ramp(const gmr_graph_set* set, const gmr__ramp_graphs& g, gmr_color_ramp_bitmap* bitmap,
                                 uint32_t row) {
    const uint32_t mode = set->color_interpolation_mode;
    const bool perceptual = mode == gmr_color_mode_oklch || mode == gmr_color_mode_hsl;
    // Filled in only for the perceptual modes; the other branches of the loop do not read it.
    gmr__ramp_stops stops;
    if (perceptual) gmr__collect_stops(g, mode, &stops);

    // Stops one texel short: k runs to 254, which samples at 254 / 256 = 0.992, and texel 255 is
    // written after the loop.
    for (uint32_t k = 0; k + 1 < GMR_COLOR_RAMP_WIDTH; ++k) {
        const float x = (float)k / 256.0f;
        const float alpha = gmr__get_graph_value(g.alpha, x, x);
        const float intensity = gmr__get_graph_value(g.heat, x, x);
        gmr_vec3 rgb;
        if (perceptual) {
            // The stops carry the colour nodes already converted, so each texel needs one blend
            // and one conversion back to RGB.
            const gmr_vec3 c = gmr__stop_color(stops, mode, x);
            rgb = mode == gmr_color_mode_oklch ? gmr__oklab_to_srgb(c.x, c.y, c.z) : gmr__hsl_to_rgb(c);
        } else if (mode == gmr_color_mode_linear_rgb) {
            rgb = {gmr__get_graph_value_srgb_linear(g.red, x), gmr__get_graph_value_srgb_linear(g.green, x),
                   gmr__get_graph_value_srgb_linear(g.blue, x)};
        } else {
            rgb = {gmr__get_graph_value_linear(g.red, x), gmr__get_graph_value_linear(g.green, x),
                   gmr__get_graph_value_linear(g.blue, x)};
        }
        gmr_vec4 texel;
        // Heat is applied after the conversion to RGB and is not clamped here, so a heat above 1
        // can give channels above 1.
        texel.r = rgb.x * intensity;
        texel.g = rgb.y * intensity;
        texel.b = rgb.z * intensity;
        texel.a = alpha;
        gmr__write_texel(bitmap, row, k, texel);
    }
    // The last texel holds the graphs' end values exactly.
    const float heat = gmr_GetGraphLastValue(g.heat);
    gmr_vec4 last;
    // Read straight from the graphs in any mode, with no stop blending or colour conversion, but
    // scaled by the final heat like the other texels.
    last.r = gmr_GetGraphLastValue(g.red) * heat;
    last.g = gmr_GetGraphLastValue(g.green) * heat;
    last.b = gmr_GetGraphLastValue(g.blue) * heat;
    last.a = gmr_GetGraphLastValue(g.alpha);
    gmr__write_texel(bitmap, row, GMR_COLOR_RAMP_WIDTH - 1, last);
}

//-----------------------------------------------------------------------------
// [SECTION] Rows, sharing and updates
//-----------------------------------------------------------------------------

// Appends the frame and value of every node (and with `shape` the handles too) to the key.
static void gmr__hash_nodes(XXH64_state_t* state, const gmr_graph* graph, bool shape) {
    for (uint32_t i = 0; i < graph->nodes.current_size; ++i) {
        const gmr_graph_node* node = gmr__node(graph, i);
        const float values[6] = {node->frame, node->value, node->left_handle_frame, node->left_handle_value,
                                 node->right_handle_frame, node->right_handle_value};
        // Without shape only the first two floats, frame and value, are hashed. That is enough for
        // the colour channels, which the bake evaluates linearly, so sets differing only in those
        // handles can share a row.
        XXH64_update(state, values, (shape ? 6 : 2) * sizeof(float));
    }
}

// The alpha and heat graphs go through the full lookup, so their shape, easing and oscillator
// all change the baked row.
static void gmr__hash_shaped_graph(XXH64_state_t* state, const gmr_graph* graph) {
    // Holding the whole numbers as floats too keeps this a plain float array without padding, so
    // equal graphs hash equal bytes.
    const float header[7] = {(float)graph->flags,          (float)graph->easing_type,        graph->oscillator_frequency,
                             graph->oscillator_amplitude,  graph->oscillator_offset_x,       graph->oscillator_offset_y,
                             (float)graph->nodes.current_size};
    XXH64_update(state, header, sizeof(header));
    gmr__hash_nodes(state, graph, true);
}

// Builds the key under which gmr_RebuildColorRamps finds a row to share, so an input that changes
// the baked texels has to be part of it. A set without colour graphs gets 0.
uint64_t gmr__hash_color_ramp_graphs(const gmr_graph_set* set) {
    gmr__ramp_graphs g;
    if (!set || !gmr__get_ramp_graphs(set, &g)) return 0;
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    // Node counts separate the channels, so moving a node from one channel to the next changes
    // the key.
    const gmr_graph* channels[3] = {g.red, g.green, g.blue};
    for (const gmr_graph* channel : channels) {
        const float count = (float)channel->nodes.current_size;
        XXH64_update(&state, &count, sizeof(count));
        gmr__hash_nodes(&state, channel, false);
    }
    gmr__hash_shaped_graph(&state, g.alpha);
    gmr__hash_shaped_graph(&state, g.heat);
    // The same nodes blend differently under another mode, so the mode separates their rows.
    const float mode = (float)set->color_interpolation_mode;
    XXH64_update(&state, &mode, sizeof(mode));
    return XXH64_digest(&state);
}

void gmr__clear_color_ramp_rows(gmr_color_ramp_bitmap* bitmap, uint32_t rows) {
    if (rows > GMR_COLOR_RAMP_HEIGHT) rows = GMR_COLOR_RAMP_HEIGHT;
    // cleared_rows counts the rows cleared from the top and only grows. Asking again for rows
    // below it does nothing, which keeps texels already baked there from being wiped.
    if (!bitmap->pixels || rows <= bitmap->cleared_rows) return;
    // With 3 rows cleared and 5 asked for, this clears rows 3 and 4.
    memset((uint8_t*)bitmap->pixels + (uint64_t)bitmap->cleared_rows * GMR_COLOR_RAMP_ROW_BYTES, 0,
           (uint64_t)(rows - bitmap->cleared_rows) * GMR_COLOR_RAMP_ROW_BYTES);
    bitmap->cleared_rows = rows;
}

// With `clear_lazily` the rows are cleared as they are handed out, and the rest when the bitmap is
// given out; most loads bake a few rows of a 512 KB bitmap.
static bool gmr__add_color_ramp_bitmap(gmr_vector<gmr_color_ramp_bitmap>* bitmaps, bool clear_lazily) {
    gmr_color_ramp_bitmap bitmap;
    bitmap.width = GMR_COLOR_RAMP_WIDTH;
    bitmap.height = GMR_COLOR_RAMP_HEIGHT;
    bitmap.bytes_per_texel = GMR_COLOR_RAMP_TEXEL_BYTES;
    bitmap.one = 1;
    bitmap.bytes_per_row = GMR_COLOR_RAMP_ROW_BYTES;
    bitmap.byte_size = GMR_COLOR_RAMP_BYTES;
    bitmap.pixels = gmr_AllocateAligned(GMR_COLOR_RAMP_BYTES, 16);
    bitmap.cleared_rows = 0;
    if (!bitmap.pixels) return false;
    // Rows not yet baked read as transparent black.
    if (!clear_lazily) gmr__clear_color_ramp_rows(&bitmap, GMR_COLOR_RAMP_HEIGHT);
    // The list takes over the pixels only if the push succeeds; otherwise they are freed here, as
    // nothing else refers to them.
    if (!bitmaps->push_back(bitmap)) {
        gmr_AllocatorFree(gmr_GetAllocator(), bitmap.pixels);
        return false;
    }
    return true;
}

int32_t gmr__store_color_ramp_row(gmr_vector<gmr_color_ramp_bitmap>* bitmaps, uint32_t* next_slot,
                                  const gmr_graph_set* set, bool clear_lazily) {
    // The caller's slot moves on only after the row is stored, so a failed call leaves the same
    // slot next in line.
    const uint32_t slot = *next_slot;
    // Slots number the rows through all bitmaps: with 256 rows each, slot 300 is row 44 of bitmap
    // 1.
    const uint32_t bitmap_index = slot / GMR_COLOR_RAMP_HEIGHT, row = slot % GMR_COLOR_RAMP_HEIGHT;
    // The id has 15 bits for the bitmap index. Staying within them leaves the sign bit clear, so a
    // stored id is never negative and -1 can mean failure.
    if (bitmap_index > 0x7FFF) return -1;
    while (bitmaps->current_size <= bitmap_index)
        if (!gmr__add_color_ramp_bitmap(bitmaps, clear_lazily)) return -1;
    // A set without colour graphs bakes nothing: its row stays transparent black.
    gmr__clear_color_ramp_rows(&bitmaps->data[bitmap_index], row + 1);
    gmr__compile_color_ramp(set, &bitmaps->data[bitmap_index], row);
    *next_slot = slot + 1;
    // Slot 300 becomes (1 << 16) | 44 = 65580.
    return (int32_t)(((bitmap_index & 0x7FFF) << 16) | row);
}

int32_t gmr__store_compiled_graph_lookups(gmr_effect_library* library, const gmr_graph_set* set) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY) || !set) return -1;
    return gmr__store_color_ramp_row(&library->color_ramp_bitmaps, &library->next_color_ramp_slot, set, true);
}

// Throws away the library's bitmaps and bakes again from slot 0, giving sets with equal keys the
// same row. Pixel pointers and ids read before the call no longer apply after it.
void gmr_RebuildColorRamps(gmr_effect_library* library) {
    if (!gmr__has_tag(library, gmr__KIND_LIBRARY)) return;
    for (uint32_t i = 0; i < library->color_ramp_bitmaps.current_size; ++i) {
        gmr_color_ramp_bitmap* bitmap = &library->color_ramp_bitmaps.data[i];
        if (bitmap->pixels) gmr_AllocatorFree(gmr_GetAllocator(), bitmap->pixels);
        bitmap->pixels = nullptr;
    }
    library->color_ramp_bitmaps.current_size = 0;
    // The map's two lists are emptied together with the bitmaps, as a key left behind would lead
    // to a row that no longer exists.
    library->color_ramp_map.indexes.current_size = 0;
    library->color_ramp_map.data.current_size = 0;
    library->next_color_ramp_slot = 0;

    for (uint32_t s = 0; s < library->graph_sets.current_size; ++s) {
        gmr_graph_set* set = &library->graph_sets.data[s];
        gmr__ramp_graphs g;
        // Freed sets keep their type but no graphs; they take no row.
        if (!gmr__get_ramp_graphs(set, &g)) continue;
        const uint64_t key = gmr__hash_color_ramp_graphs(set);
        const uint32_t known = library->color_ramp_map.get_index(key);
        if (known != gmr_INVALID) {
            // The stored id carries no private mark, so a set that had a row of its own is back to
            // sharing and gets a new one on its next edit.
            set->color_ramp_id = (int32_t)library->color_ramp_map.data.data[known];
            continue;
        }
        const int32_t id = gmr__store_compiled_graph_lookups(library, set);
        if (id < 0) continue;
        set->color_ramp_id = id;
        // Recorded after the row exists, so later sets with this key take the id without baking.
        library->color_ramp_map.insert(key, (uint32_t)id);
    }
}

// Rebakes a set after an edit to its colours. Returns 1 only when the set moved to another row,
// which tells the caller that copies of the old index are out of date.
gmr_bool gmr_UpdateColorRamp(gmr_effect_library* library, uint32_t set_index) {
    gmr_graph_set* set = gmr_GetGraphSet(library, set_index);
    if (!set) return 0;
    const uint32_t id = (uint32_t)set->color_ramp_id;
    // The row is already the set's own, so it is baked again in place and the id stays valid.
    if (id & GMR_COLOR_RAMP_PRIVATE) {
        // The mask drops the private mark above the bitmap index.
        const uint32_t bitmap = (id >> 16) & 0x7FFF;
        if (bitmap < library->color_ramp_bitmaps.current_size)
            gmr__compile_color_ramp(set, &library->color_ramp_bitmaps.data[bitmap], id & 0xFFFF);
        return 0;
    }
    // A shared row belongs to other sets too: the edited set moves to a row of its own.
    const int32_t fresh = gmr__store_compiled_graph_lookups(library, set);
    if (fresh < 0) return 0;
    // The new row is not entered in color_ramp_map, so a key lookup cannot hand it to another set
    // and later edits may overwrite it.
    library->graph_sets.data[set_index].color_ramp_id = (int32_t)((uint32_t)fresh | GMR_COLOR_RAMP_PRIVATE);
    return 1;
}

// Rebakes the ramps of the effect's direct emitter children. The sprite properties are not touched
// here, so after a result of 1 gmr_UpdateChildColorRampIndexes has to carry the new ids over.
gmr_bool gmr_UpdateChildColorRamps(gmr_effect_descriptor* effect) {
    if (!gmr__has_tag(effect, gmr__KIND_DESCRIPTOR) || effect->type != gmr_descriptor_effect) return 0;
    gmr_bool moved = 0;
    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        const gmr_effect_descriptor* child = effect->children.data[i];
        // When two children use the same set, the first call moves it to a private row and the
        // second bakes that row again and returns 0; moved stays 1.
        if (gmr_IsEmitter(child) && gmr_UpdateColorRamp(effect->library, child->property_graph_set)) moved = 1;
    }
    return moved;
}

void gmr_UpdateEmitterColorRampIndex(gmr_effect_descriptor* descriptor) {
    if (!gmr__has_tag(descriptor, gmr__KIND_DESCRIPTOR) || descriptor->type != gmr_descriptor_particle_emitter) return;
    const gmr_graph_set* set = gmr_GetGraphSet(descriptor->library, descriptor->property_graph_set);
    gmr_emitter_sprite_properties* sprite = gmr_GetEmitterSpriteProperties(descriptor);
    if (!set || !sprite) return;
    const uint32_t id = (uint32_t)set->color_ramp_id;
    // Turns the packed id back into a row number counted through all bitmaps: bitmap 1, row 44
    // gives 1 * 256 + 44 = 300. The mask keeps the private mark out of the result.
    sprite->color_ramp = ((id >> 16) & 0x7FFF) * 256 + (id & 0xFFFF);
}

// Can be called with mixed children, as gmr_UpdateEmitterColorRampIndex skips those that are not
// particle emitters.
void gmr_UpdateChildColorRampIndexes(gmr_effect_descriptor* effect) {
    if (!gmr__has_tag(effect, gmr__KIND_DESCRIPTOR)) return;
    for (uint32_t i = 0; i < effect->children.current_size; ++i)
        gmr_UpdateEmitterColorRampIndex(effect->children.data[i]);
}

//-----------------------------------------------------------------------------
// [SECTION] Colour graph copies
//-----------------------------------------------------------------------------

static void gmr__replace_nodes(gmr_graph* destination, const gmr_graph* source) {
    // Copying a graph onto itself must stop here, because the clear below would remove the nodes
    // before they are read.
    if (!destination || !source || destination == source) return;
    gmr__clear_graph_nodes(destination);
    gmr__append_graph_nodes(destination, source);
}

void gmr_CopyGraphTriple(const gmr_graph* source_red, const gmr_graph* source_green, const gmr_graph* source_blue,
                         gmr_graph* destination_red, gmr_graph* destination_green, gmr_graph* destination_blue) {
    // The channels are replaced in turn, so a graph given as an early destination and a later
    // source would be read after its nodes have changed. A null pointer skips just its own
    // channel.
    gmr__replace_nodes(destination_red, source_red);
    gmr__replace_nodes(destination_green, source_green);
    gmr__replace_nodes(destination_blue, source_blue);
}

// Copies red, green and blue but not alpha or heat. No row is baked here, so the destination's
// ramp shows the change only after an update such as gmr_UpdateColorRamp.
void gmr_CopyColorGraphs(const gmr_graph_set* source, gmr_graph_set* destination, uint32_t source_kind,
                         uint32_t destination_kind) {
    if (!source || !destination) return;
    // The same first indexes as in gmr__get_ramp_graphs, and they must change together. The kind
    // comes from the caller, not from the set's type, and anything but the emitter kind is read as
    // a ribbon set.
    const uint32_t from = source_kind == gmr_graph_set_emitter ? 31 : 13;
    const uint32_t to = destination_kind == gmr_graph_set_emitter ? 31 : 13;
    // Needs just the three graphs in use: at least 34 for an emitter set and 16 for a ribbon set.
    if (source->graphs.current_size < from + 3 || destination->graphs.current_size < to + 3) return;
    const gmr_graph* s = source->graphs.data + from;
    gmr_graph* d = destination->graphs.data + to;
    gmr_CopyGraphTriple(&s[0], &s[1], &s[2], &d[0], &d[1], &d[2]);
}
