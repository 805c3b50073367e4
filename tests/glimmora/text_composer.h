// A composer of whole library texts from the library's writers, in the order the reader takes
// them: shapes, then every visible top-level item, then the end code. Shared by the text tests
// and the text benchmark; it needs no test framework.
#pragma once

#include "gmr_text_internal.h"

#include <string>
#include <vector>

namespace text_composer {

// Section codes stand alone on a line as unsigned decimals, so a composed section is one code
// line, its content, then a matching end code line.
inline void Code(gmr_stream *stream, uint32_t code) { stream->appendf_line("%u", code); }

// A float line as the library's writers write one: it reads back to the same value.
inline void KeyFloat(gmr_stream *stream, const char *key, float value) {
    // The number is formatted into a local buffer first because the line itself is built with %s:
    // the digits come from gmr__format_float, not from a printf float format that might round
    // them.
    char number[GMR__NUMBER_CAPACITY];
    gmr__format_float(number, value);
    stream->appendf_line("%s=%s", key, number);
}

// The result can be null, so both callers below test it before they walk the graphs.
inline gmr_graph_set *Set(gmr_effect_descriptor *d, uint32_t index) { return gmr_GetGraphSet(d->library, index); }

// Writes the nodes of one set's graphs in stored order, each under the name of its graph type. It
// puts down no section codes: the caller brackets it, which lets an item write its transform set
// and its property set into one section. An index without a set adds nothing.
inline void GraphNodes(gmr_effect_descriptor *d, uint32_t set_index, gmr_stream *stream) {
    gmr_graph_set *set = Set(d, set_index);
    if (!set) return;
    for (uint32_t i = 0; i < set->graphs.current_size; ++i) {
        gmr_str64 name;
        gmr_GetGraphTypeName(&name, set->graphs.data[i].type);
        gmr_StreamGraphNodes(name.data, d, &set->graphs.data[i], stream);
    }
}

// The counterpart of GraphNodes for the settings lines, with the same walk, the same type names
// and the same silence when the set is absent. It is a separate pass because nodes and settings go
// into two sections, one wholly before the other.
inline void GraphSettings(gmr_effect_descriptor *d, uint32_t set_index, gmr_stream *stream) {
    gmr_graph_set *set = Set(d, set_index);
    if (!set) return;
    for (uint32_t i = 0; i < set->graphs.current_size; ++i) {
        gmr_str64 name;
        gmr_GetGraphTypeName(&name, set->graphs.data[i].type);
        gmr_StreamGraphSettings(name.data, d, &set->graphs.data[i], stream);
    }
}

// Properties go first, then the nodes. Like the graph helpers it writes no codes of its own, so an
// emitter's first path lies directly among the emitter's lines, while a ribbon's second path gets
// its own pair of codes from the caller. An index with no path adds nothing.
inline void Path(gmr_effect_library *library, uint32_t index, gmr_stream *stream) {
    gmr_emitter_path *path = gmr__library_path(library, index);
    if (!path) return;
    gmr_StreamPathProperties(path, stream);
    gmr_StreamPathNodes(path, stream);
}

// Declared ahead because the calls are mutual: Effect writes its particle emitters, and a particle
// emitter writes its sub-effects through Effect.
inline void Effect(gmr_effect_descriptor *effect, gmr_stream *stream);

// Writes one particle emitter from its opening code to its end code. The order of the sections is
// part of the result: the golden write test hashes the composed text byte for byte, so moving a
// block changes its fingerprints even if the same lines are present.
inline void ParticleEmitter(gmr_effect_descriptor *e, gmr_stream *s) {
    Code(s, gmr_section_emitter);
    s->appendf_line("name=%s", e->name.data);
    gmr_StreamEmitterProperties(e, gmr_GetEmitterProperties(e), gmr_GetEmitterMotionProperties(e), e->state_flags,
                                e->property_flags, s);
    Path(e->library, e->path_index, s);
    // The force sections are bracketed unconditionally, so an emitter without forces still gets
    // their opening and closing codes.
    Code(s, gmr_section_forces);
    gmr_StreamForces(e, s);
    Code(s, gmr_section_forces_end);
    Code(s, gmr_section_force_graph_nodes);
    gmr_StreamForceGraphNodes(e, s);
    Code(s, gmr_section_force_graph_nodes_end);
    Code(s, gmr_section_force_graph_settings);
    gmr_StreamForceGraphSettings(e, s);
    Code(s, gmr_section_force_graph_settings_end);
    Code(s, gmr_section_graph_nodes);
    // Nodes go transform set first, then property set; the settings below go the other way round.
    // Keep both orders as they are, since swapping either changes the text.
    GraphNodes(e, e->transform_graph_set, s);
    GraphNodes(e, e->property_graph_set, s);
    Code(s, gmr_section_graph_nodes_end);
    Code(s, gmr_section_graph_settings);
    GraphSettings(e, e->property_graph_set, s);
    GraphSettings(e, e->transform_graph_set, s);
    Code(s, gmr_section_graph_settings_end);
    // Sub-effects are written before the emitter's end code, which is what places them inside it.
    // The children are passed to Effect without a look at their type, so a particle emitter is
    // expected to hold effects only. A hidden child is dropped together with everything below it.
    for (uint32_t i = 0; i < e->children.current_size; ++i)
        if (!gmr__is_hidden(e->children.data[i])) Effect(e->children.data[i], s);
    Code(s, gmr_section_emitter_end);
}

// Follows the same plan as ParticleEmitter, but with the ribbon's own properties and flags, a
// possible second path, and neither force sections nor children.
inline void RibbonEmitter(gmr_effect_descriptor *e, gmr_stream *s) {
    Code(s, gmr_section_ribbon_emitter);
    s->appendf_line("name=%s", e->name.data);
    gmr_StreamRibbonEmitterProperties(e, gmr_GetEmitterProperties(e), gmr_GetRibbonEmitterProperties(e), e->state_flags,
                                      e->ribbon_flags, s);
    Path(e->library, e->path_index, s);
    // The path is looked up before the codes are written. Path alone would stay silent for a
    // missing one, but the two codes would still be left around nothing.
    if (gmr__library_path(e->library, e->second_path_index)) {
        Code(s, gmr_section_second_path);
        Path(e->library, e->second_path_index, s);
        Code(s, gmr_section_second_path_end);
    }
    Code(s, gmr_section_graph_nodes);
    GraphNodes(e, e->transform_graph_set, s);
    GraphNodes(e, e->property_graph_set, s);
    Code(s, gmr_section_graph_nodes_end);
    Code(s, gmr_section_graph_settings);
    GraphSettings(e, e->property_graph_set, s);
    GraphSettings(e, e->transform_graph_set, s);
    Code(s, gmr_section_graph_settings_end);
    Code(s, gmr_section_ribbon_emitter_end);
}

// Fills the animation section from two separate records, the animation settings and the sprite
// data settings. Each has its own index in the effect and its own range check, so either block of
// lines can be absent without affecting the other.
inline void AnimationSettings(gmr_effect_descriptor *effect, gmr_stream *s) {
    gmr_effect_library *library = effect->library;
    if (effect->animation_settings < library->animation_settings.current_size) {
        gmr_animation_settings *a = &library->animation_settings.data[effect->animation_settings];
        // Zeros are replaced in the library's own record, not in a copy, so composing a text can
        // change the library it is given. A frame width of 0 becomes 256 both in the text and in
        // the settings; a second pass then finds 256 and writes the same line.
        if (a->frame_width == 0.0f) a->frame_width = 256.0f;
        if (a->frame_height == 0.0f) a->frame_height = 256.0f;
        if (a->zoom == 0.0f) a->zoom = 1.0f;
        if (a->scale == 0.0f) a->scale = 1.0f;
        // The casts give each variadic argument the int that %i expects, whatever the field's own
        // integer type is.
        s->appendf_line("frames=%i", (int)a->frames);
        s->appendf_line("export_frame_count=%i", (int)a->export_frame_count);
        s->appendf_line("current_frame=%i", (int)a->current_frame);
        s->appendf_line("frame_offset=%i", (int)a->frame_offset);
        s->appendf_line("extra_frames_count=%i", (int)a->extra_frames_count);
        KeyFloat(s, "position_x", a->position_x);
        KeyFloat(s, "position_y", a->position_y);
        KeyFloat(s, "position_z", a->position_z);
        KeyFloat(s, "animation_offset_into_camera", a->animation_offset_into_camera);
        KeyFloat(s, "frame_width", a->frame_width);
        KeyFloat(s, "frame_height", a->frame_height);
        s->appendf_line("animation_flags=%i", (int)a->animation_flags);
        s->appendf_line("animation_view_mode=%i", (int)a->animation_view_mode);
        s->appendf_line("seed=%i", (int)a->seed);
        KeyFloat(s, "zoom", a->zoom);
        KeyFloat(s, "scale", a->scale);
        KeyFloat(s, "playback_speed", a->playback_speed);
        s->appendf_line("color_option=%i", (int)a->color_option);
        s->appendf_line("export_option=%i", (int)a->export_option);
        KeyFloat(s, "camera_position_x", a->camera_position_x);
        KeyFloat(s, "camera_position_y", a->camera_position_y);
        KeyFloat(s, "camera_position_z", a->camera_position_z);
        KeyFloat(s, "camera_fov", a->camera_fov);
        s->appendf_line("camera_hide_floor=%i", a->camera_hide_floor ? 1 : 0);
        KeyFloat(s, "camera_floor_height", a->camera_floor_height);
        KeyFloat(s, "camera_pitch", a->camera_pitch);
        KeyFloat(s, "camera_yaw", a->camera_yaw);
        KeyFloat(s, "camera_isometric_scale", a->camera_isometric_scale);
        s->appendf_line("camera_isometric=%i", 0);
    }
    // These lines share the section with the ones above, and the sprite_data_ prefix keeps the
    // keys apart: seed and sprite_data_seed can both appear.
    if (effect->sprite_data_settings < library->sprite_data_settings.current_size) {
        const gmr_sprite_data_settings *d = &library->sprite_data_settings.data[effect->sprite_data_settings];
        s->appendf_line("sprite_data_seed=%i", (int)d->sprite_data_seed);
        s->appendf_line("sprite_data_flags=%i", (int)d->sprite_data_flags);
        s->appendf_line("sprite_data_frames=%i", (int)d->sprite_data_frames);
        s->appendf_line("sprite_data_frame_offset=%i", (int)d->sprite_data_frame_offset);
        s->appendf_line("sprite_data_extra_frames_count=%i", (int)d->sprite_data_extra_frames_count);
        KeyFloat(s, "sprite_data_playback_speed", d->sprite_data_playback_speed);
        KeyFloat(s, "sprite_data_recording_frame_rate", d->sprite_data_recording_frame_rate);
    }
}

// Without settings it writes no lines, but Effect still puts both preview camera codes around the
// gap, so the section is then present and empty.
inline void PreviewCamera(gmr_effect_descriptor *effect, gmr_stream *s) {
    const gmr_preview_camera_settings *c = gmr_GetPreviewCameraSettings(effect);
    if (!c) return;
    KeyFloat(s, "preview_camera_position_x", c->preview_camera_position_x);
    KeyFloat(s, "preview_camera_position_y", c->preview_camera_position_y);
    KeyFloat(s, "preview_camera_position_z", c->preview_camera_position_z);
    KeyFloat(s, "preview_camera_fov", c->preview_camera_fov);
    s->appendf_line("preview_camera_hide_floor=%i", c->preview_camera_hide_floor ? 1 : 0);
    KeyFloat(s, "preview_camera_floor_height", c->preview_camera_floor_height);
    KeyFloat(s, "preview_camera_pitch", c->preview_camera_pitch);
    KeyFloat(s, "preview_camera_yaw", c->preview_camera_yaw);
    KeyFloat(s, "preview_camera_isometric_scale", c->preview_camera_isometric_scale);
    s->appendf_line("preview_camera_isometric=%i", c->preview_camera_isometric ? 1 : 0);
    KeyFloat(s, "preview_effect_z_offset", c->preview_effect_z_offset);
    KeyFloat(s, "preview_camera_speed", c->preview_camera_speed);
    s->appendf_line("preview_attach_effect_to_camera=%i", c->preview_attach_effect_to_camera ? 1 : 0);
    s->appendf_line("preview_camera_view_mode=%i", (int)c->preview_camera_view_mode);
}

// Writes an effect wherever it occurs: at the top level, in a folder or under a particle emitter.
// The effect's own sections come first and its emitters last, before the end code. The recursion
// through ParticleEmitter goes as deep as the sub-effects are nested.
inline void Effect(gmr_effect_descriptor *effect, gmr_stream *s) {
    Code(s, gmr_section_effect);
    s->appendf_line("name=%s", effect->name.data);
    gmr_StreamEffectProperties(effect, s);
    Code(s, gmr_section_graph_nodes);
    GraphNodes(effect, effect->transform_graph_set, s);
    GraphNodes(effect, effect->property_graph_set, s);
    Code(s, gmr_section_graph_nodes_end);
    Code(s, gmr_section_graph_settings);
    // Only the property set has its settings written here, whereas the emitters write those of
    // both sets. The transform set's nodes are still in the section above.
    GraphSettings(effect, effect->property_graph_set, s);
    Code(s, gmr_section_graph_settings_end);
    Code(s, gmr_section_animation);
    AnimationSettings(effect, s);
    Code(s, gmr_section_animation_end);
    Code(s, gmr_section_preview_camera);
    PreviewCamera(effect, s);
    Code(s, gmr_section_preview_camera_end);
    // Children keep their stored order. A visible child that is neither a particle emitter nor a
    // ribbon emitter is passed over without a line.
    for (uint32_t i = 0; i < effect->children.current_size; ++i) {
        gmr_effect_descriptor *child = effect->children.data[i];
        if (gmr__is_hidden(child)) continue;
        if (child->type == gmr_descriptor_particle_emitter)
            ParticleEmitter(child, s);
        else if (child->type == gmr_descriptor_ribbon_emitter)
            RibbonEmitter(child, s);
    }
    Code(s, gmr_section_effect_end);
}

// Recurses for a folder inside a folder and hands any other visible child to Effect. The end code
// comes after the children, so the nesting of the codes mirrors the tree.
inline void Folder(gmr_effect_descriptor *folder, gmr_stream *s) {
    Code(s, gmr_section_folder);
    s->appendf_line("name=%s", folder->name.data);
    for (uint32_t i = 0; i < folder->children.current_size; ++i) {
        gmr_effect_descriptor *child = folder->children.data[i];
        if (gmr__is_hidden(child)) continue;
        if (child->type == gmr_descriptor_folder)
            Folder(child, s);
        else
            Effect(child, s);
    }
    Code(s, gmr_section_folder_end);
}

// A shape's count or size as its line's integer: the reader takes 32-bit values, whose float can
// round up to 2^31, one past the largest.
inline int ShapeInteger(float value) {
    // As a float the constant is 2147483648, so the test catches 2^31 itself and all above it,
    // where the cast to int would be undefined. The next float below, 2147483520, passes and
    // converts exactly.
    if (value >= 2147483647.0f) return INT32_MAX;
    // The lower bound, -2^31, is exact as a float. Values between the bounds lose their fraction
    // toward zero: 64.9 gives 64.
    return value <= -2147483648.0f ? INT32_MIN : (int)value;
}

// Appends the shapes section of a library's "data.txt" to the stream.
inline void ShapesInto(gmr_effect_library *library, gmr_stream *s) {
    Code(s, gmr_section_shapes);
    for (uint32_t i = 0; i < library->shapes.data.current_size; ++i) {
        const gmr_image_data *image = &library->shapes.data.data[i];
        // One comma-separated line per shape, with a constant 0 in the second field. The fixture's
        // first shape, with 4 frames of 64 by 64 and filter 1, gives "shape_a.png,0,4,64,64,1,"
        // followed by its hash in decimal.
        s->appendf_line("%s,%i,%i,%i,%i,%i,%llu", image->name.data, 0, ShapeInteger(image->frame_count),
                        ShapeInteger(image->width), ShapeInteger(image->height), (int)image->import_filter,
                        (unsigned long long)image->image_hash);
    }
    Code(s, gmr_section_shapes_end);
}

// Appends the whole "data.txt" of a library to the stream.
inline void LibraryInto(gmr_effect_library *library, gmr_stream *s) {
    gmr_stream &stream = *s;
    ShapesInto(library, s);
    // Top-level items are sorted out as in Folder: folders recurse, and any other visible item is
    // written as an effect.
    for (uint32_t i = 0; i < library->effects.current_size; ++i) {
        gmr_effect_descriptor *item = library->effects.data[i];
        if (gmr__is_hidden(item)) continue;
        if (item->type == gmr_descriptor_folder)
            Folder(item, &stream);
        else
            Effect(item, &stream);
    }
    Code(&stream, gmr_section_library_end);
}

// Returns the text as a string that owns its bytes, so the caller has no stream to free.
inline std::string Library(gmr_effect_library *library) {
    gmr_stream stream;
    // The stream starts from all zero bytes, so it is empty before the first line is appended.
    memset((void *)&stream, 0, sizeof(stream));
    LibraryInto(library, &stream);
    // The last byte counted in size is left out of the text. The test for zero matters because
    // size - 1 would otherwise wrap round to a huge length. The copy must be made before the
    // stream is freed on the next line.
    std::string text(stream.data, stream.size ? stream.size - 1 : 0);
    gmr__stream_free(&stream);
    return text;
}

// Hand-made library texts of one shape repeated, as a crafted file would hold them: no shapes,
// `levels` folders each inside the one before, then the closes.
inline std::string NestedFoldersText(uint32_t levels) {
    std::string text = std::to_string(gmr_section_shapes) + "\n" + std::to_string(gmr_section_shapes_end) + "\n";
    // All the opens come before the first close, which is what nests the folders instead of
    // setting them side by side. Two levels give 2 shape lines, 4 opening lines, 2 closes and the
    // end code, 9 lines in all; zero levels leave only the shape lines and the end code.
    for (uint32_t i = 0; i < levels; ++i) text += std::to_string(gmr_section_folder) + "\nname=F\n";
    for (uint32_t i = 0; i < levels; ++i) text += std::to_string(gmr_section_folder_end) + "\n";
    return text + std::to_string(gmr_section_library_end) + "\n";
}

// An effect whose emitter holds a sub-effect, whose emitter holds one, ... `generations` effects.
inline std::string NestedSubEffectsText(uint32_t generations) {
    std::string text = std::to_string(gmr_section_shapes) + "\n" + std::to_string(gmr_section_shapes_end) + "\n";
    for (uint32_t i = 0; i < generations; ++i)
        text += std::to_string(gmr_section_effect) + "\nname=E\n" + std::to_string(gmr_section_emitter) + "\nname=P\n";
    // One generation closes its emitter before its effect, the reverse of how it opened. With 2
    // generations the codes run effect, emitter, effect, emitter, then emitter end, effect end,
    // emitter end, effect end; the innermost emitter stays empty.
    const std::string closes =
        std::to_string(gmr_section_emitter_end) + "\n" + std::to_string(gmr_section_effect_end) + "\n";
    for (uint32_t i = 0; i < generations; ++i) text += closes;
    return text + std::to_string(gmr_section_library_end) + "\n";
}

// One effect of `emitters` empty particle emitters, the i-th named "P<i>", each padded with name
// lines of 256 bytes before its own to at least `bytes_each` bytes of text.
inline std::string EmptyEmittersText(uint32_t emitters, size_t bytes_each = 0) {
    std::string text = std::to_string(gmr_section_shapes) + "\n" + std::to_string(gmr_section_shapes_end) + "\n";
    text += std::to_string(gmr_section_effect) + "\nname=E\n";
    std::string open = std::to_string(gmr_section_emitter) + "\n";
    // "name=" is 5 bytes, the run of letters 250 and the line break 1, which makes the 256.
    const std::string padding = "name=" + std::string(250, 'p') + "\n";
    const std::string close = "\n" + std::to_string(gmr_section_emitter_end) + "\n";
    // The loop below counts one digit for the index, the shortest it can be, so longer indexes
    // only exceed the minimum. If an unpadded block is 24 bytes and bytes_each is 1000, three
    // padding lines reach 792 and a fourth reaches 1048, where it stops. With the default of 0
    // nothing is added.
    const std::string name = "name=P";
    while (open.size() + name.size() + 1 + close.size() < bytes_each) open += padding;
    open += name;
    // Reserves the whole run at once to avoid repeated copying of a large text. The 6 allows for
    // indexes of up to six digits; it is only an estimate, and the string still grows if more is
    // needed.
    text.reserve(text.size() + (size_t)emitters * (open.size() + 6 + close.size()));
    for (uint32_t i = 0; i < emitters; ++i) text += open + std::to_string(i) + close;
    text += std::to_string(gmr_section_effect_end) + "\n";
    return text + std::to_string(gmr_section_library_end) + "\n";
}

// `count` empty top-level effects, the i-th named names[i % names.size()].
inline std::string NamedEffectsText(uint32_t count, const std::vector<std::string> &names) {
    std::string text = std::to_string(gmr_section_shapes) + "\n" + std::to_string(gmr_section_shapes_end) + "\n";
    const std::string open = std::to_string(gmr_section_effect) + "\nname=";
    const std::string close = "\n" + std::to_string(gmr_section_effect_end) + "\n";
    // With 3 names and a count of 5 the names used are 0, 1, 2, 0, 1. The list must not be empty
    // unless count is 0, since the remainder would divide by zero. A line break inside a name
    // would split it into further lines.
    for (uint32_t i = 0; i < count; ++i) text += open + names[i % names.size()] + close;
    return text + std::to_string(gmr_section_library_end) + "\n";
}

// A package image holding the text as "data.txt" and the given further entries.
inline std::vector<uint8_t> Package(const std::string &text,
                                    const std::vector<std::pair<std::string, std::string>> &entries = {},
                                    uint32_t version = GMR_PACKAGE_VERSION) {
    gmr_package *package = gmr_CreatePackage("");
    package->header.version = version;
    auto add = [&](const std::string &name, const std::string &bytes) {
        gmr_package_entry entry;
        memset((void *)&entry, 0, sizeof(entry));
        snprintf(entry.name, sizeof(entry.name), "%s", name.c_str());
        // The length includes the terminating null: "smoke.png" has 9 characters and is stored as
        // 10.
        entry.name_length = (uint32_t)name.size() + 1;
        entry.size = bytes.size();
        if (!bytes.empty()) entry.data.assign(bytes.data(), bytes.size());
        gmr_AddPackageEntry(package, &entry);
    };
    // An empty text is stored as an entry only when there are no other entries. Passing an empty
    // text together with entries therefore builds a package that has no text entry at all.
    if (!text.empty() || entries.empty()) add(GMR_LIBRARY_TEXT_ENTRY, text);
    for (const auto &[name, bytes] : entries) add(name, bytes);
    gmr_stream *image = gmr_SavePackageToMemory(package);
    std::vector<uint8_t> out;
    // If saving yields no image, the returned vector is empty. Otherwise all of its bytes are
    // copied, and this has to happen before the stream is freed.
    if (image) out.assign((const uint8_t *)image->data, (const uint8_t *)image->data + image->size);
    gmr_FreeStream(image);
    gmr_FreePackage(package);
    return out;
}

} // namespace text_composer
