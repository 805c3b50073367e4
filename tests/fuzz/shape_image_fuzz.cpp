// Fuzz target: shape images decoded through a library load, as the editor opens a library: the
// loader callback reads each image's size from its header, refuses before decoding what is no PNG
// or JPEG, what is too large, what claims more pixels than its bytes can encode, frames of too few
// pixels and what would pass the load's budgets of pixels and frames, decodes the rest (or takes
// raw pixels of the record's size), and the main thread's step turns them into atlas regions, Shape
// records and the GPU shape list. The input is the end of the library's shape line (frames, width,
// height, filter), a newline, then the image's bytes: no newline leaves the library without the
// image. The library names the shape on three lines, as a crafted file may, and the decoder must
// see it once; two more shapes on the same line hold the image's bytes and one byte more (a PNG or
// JPEG reads the same), so that three claims of frames meet the load's bound. The shape and the
// first copy have every PNG chunk's CRC made anew, so that mutations reach the chunks and the
// compressed stream behind the CRC checks; the second copy keeps the input's CRCs. A PNG the editor
// decodes must give stb_image's pixels. Every record the load keeps points at its own regions
// inside the collection, no frame is smaller than a frame may be, the collection holds no more
// frames than one load may make, every emitter draws a kept record, and nothing is left behind.
#include "library_check.h"

#include <set>
#include <vector>
#include <string>

#include <spng.h>
#include <stb_image.h>

#include "editor/shell/editor.h"
#include "tests/editor/hostile_files.h"
#include "render/shape_library.h"

namespace {

// The software driver's largest image side, as the editor runs on it: what keeps a claim of
// gigabytes out is the header's check against the image's bytes and the load's budget, not a
// small side.
constexpr uint32_t kSideLimit = 16384;
constexpr int kShapeLines = 3;
// The image's bytes under other names, each with one byte more of its own.
constexpr const char *kCopies[] = {"copy1.png", "copy2.png"};

void check(bool condition, const char *what) { gmr_fuzz::library_check(condition, what); }

void check_attached(gmr_editor::Editor &editor, gmr_effect_library *library)
{
    const kiln_image_collection &collection = editor.preview_render_set.images.shape_collection;
    uint64_t frames = 0;
    for (const gmr_image_data &record : library->shapes.data) {
        const auto *region = (const kiln_atlas_region *)record.image;
        check(region && region >= collection.regions && region < collection.regions + collection.count,
              "a kept shape record has no region of the collection");
        const uint32_t index = editor.shapes.get_index(record.image_hash);
        check(index != gmr_INVALID, "a kept shape record is not listed");
        const gmr_editor::Shape &shape = editor.shapes.data[index];
        check(shape.image == region, "a Shape and its record point at other regions");
        const uint32_t count = shape.frame_count ? shape.frame_count : 1;
        check((uint64_t)(region - collection.regions) + count <= collection.count, "a shape's frames pass the collection");
        check(count == 1 || (uint64_t)region->width * region->height >= gmr_editor::kMinFramePixels,
              "a frame is smaller than a frame may be");
        check(shape.width >= 1.0f && shape.width <= (float)kSideLimit && shape.height >= 1.0f &&
                  shape.height <= (float)kSideLimit,
              "a shape's frame is outside the side limit");
        frames += count;
    }
    check(frames == collection.count, "the collection holds regions no shape owns");
    check(collection.count <= gmr_editor::kShapeLoadFrames + 1, "one load made more frames than it may");
    check(editor.shapes.size() == library->shapes.size(), "the editor lists other shapes than the library");
    check(editor.default_shape_hash == gmr_editor::DefaultShapeHash() &&
              gmr_HasShape(library, editor.default_shape_hash),
          "the default shape is missing");
    for (gmr_effect_descriptor *effect : library->effects)
        for (gmr_effect_descriptor *child : effect->children)
            if (gmr_IsEmitter(child))
                check(child->shape && child->shape >= library->shapes.data.data &&
                          child->shape < library->shapes.data.data + library->shapes.data.current_size,
                      "an emitter draws no kept shape");
}

void clear_editor(gmr_editor::Editor &editor)
{
    gmr_editor::ClearShapeMap(&editor.shapes);
    kiln_FreeImageCollection(&editor.preview_render_set.images.shape_collection);
    kiln_FreeImageCollection(&editor.preview_render_set.images.color_ramp_collection);
    for (gmr_editor::Notification &notice : editor.notifications) gmr__stream_free(&notice.body);
    editor.notifications.free();
    editor.pending_shape_deletions.free();
}

// `bytes` with the CRC of every whole PNG chunk made anew, so that mutations reach past the CRC
// checks into the chunks and the compressed stream. Anything not a PNG stays as it is.
std::string with_png_crcs_mended(std::string bytes)
{
    if (bytes.size() < 8 || memcmp(bytes.data(), "\x89PNG", 4) != 0) return bytes;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint8_t *chunk = (const uint8_t *)bytes.data() + at;
        const size_t length = (size_t)chunk[0] << 24 | (size_t)chunk[1] << 16 | (size_t)chunk[2] << 8 | chunk[3];
        if (length > bytes.size() - at - 12) break;
        const uint32_t crc = hostile_files::ChunkCrc((const char *)chunk + 4, std::vector<uint8_t>(chunk + 8, chunk + 8 + length));
        for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = (char)(uint8_t)(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return bytes;
}

// Whether a paletted PNG holds an index its palette has no entry for. The indices are read as the
// image stores them (a row of packed samples each, interlacing undone); anything unreadable is
// left to the comparison, which skips what the editor does not decode.
bool png_index_past_palette(const uint8_t *bytes, size_t size)
{
    spng_ctx *png = spng_ctx_new(0);
    spng_ihdr header{};
    spng_plte palette{};
    size_t image_size = 0;
    bool past = false;
    if (png && spng_set_png_buffer(png, bytes, size) == 0 && spng_get_ihdr(png, &header) == 0 &&
        header.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(png, &palette) == 0 &&
        spng_decoded_image_size(png, SPNG_FMT_PNG, &image_size) == 0) {
        std::vector<uint8_t> indices(image_size);
        if (spng_decode_image(png, indices.data(), indices.size(), SPNG_FMT_PNG, 0) == 0) {
            const size_t depth = header.bit_depth, row = image_size / header.height;
            for (size_t y = 0; y < header.height && !past; ++y)
                for (size_t x = 0; x < header.width && !past; ++x) {
                    const size_t bit = x * depth, shift = 8 - depth - bit % 8;
                    past = ((indices[y * row + bit / 8] >> shift) & ((1u << depth) - 1)) >= palette.n_entries;
                }
        }
    }
    spng_ctx_free(png);
    return past;
}

// A PNG the editor decodes gives the pixels stb_image's decoder gives, wherever both read it (a
// stream one of them finds damaged, the other may read: stb_image checks neither CRCs nor the
// Adler-32), except where a palette index passes the palette: stb_image takes that entry from
// memory it never wrote.
void check_png_pixels(const uint8_t *bytes, size_t size)
{
    int w = 0, h = 0, channels = 0;
    if (size < 8 || memcmp(bytes, "\x89PNG", 4) != 0 || !stbi_info_from_memory(bytes, (int)size, &w, &h, &channels) ||
        w < 1 || h < 1 || (uint64_t)w * h > (1u << 20) || png_index_past_palette(bytes, size))
        return;
    const gmr_editor::DecodedPixels ours = gmr_editor::DecodeShapePixels(bytes, size, (uint32_t)w, (uint32_t)h);
    stbi_uc *theirs = ours ? stbi_load_from_memory(bytes, (int)size, &w, &h, &channels, 4) : nullptr;
    if (theirs) check(memcmp(ours.get(), theirs, (size_t)w * h * 4) == 0, "a PNG decodes to other pixels than stb_image's");
    stbi_image_free(theirs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gmr_fuzz::start_library();
    static gmr_editor::Editor *editor = [] {
        auto *made = new gmr_editor::Editor();
        made->max_image_size = kSideLimit;
        return made;
    }();
    const char *bytes = (const char *)data;
    const char *newline = (const char *)memchr(bytes, '\n', size);
    const size_t line_end = newline ? (size_t)(newline - bytes) : size;

    gmr_fuzz::MemoryGuard guard;
    std::string text = "16776966\n";
    for (int line = 0; line < kShapeLines; ++line) {
        text += "shape.png,0,";
        text.append(bytes, line_end);
        text += "\n";
    }
    int index = 1;
    for (const char *copy : kCopies) {
        text += std::string(copy) + "," + std::to_string(index++) + ",";
        text.append(bytes, line_end);
        text += "\n";
    }
    text += "16776967\n16776960\nname=E\n16776962\nname=Spray\n16776963\n16776961\n16776972\n";
    gmr_fuzz::NamedBytes entries[2 + 2] = {{GMR_LIBRARY_TEXT_ENTRY, text.data(), text.size()}};
    uint32_t entry_count = 1;
    std::string copies[2];
    // The shape and the first copy with their PNG CRCs mended, the second copy as the input has it.
    const std::string mended = newline ? with_png_crcs_mended(std::string(newline + 1, size - line_end - 1)) : std::string();
    if (newline) {
        entries[entry_count++] = {"shape.png", mended.data(), mended.size()};
        for (int i = 0; i < 2; ++i) {
            copies[i].assign(i == 0 ? mended.data() : newline + 1, size - line_end - 1);
            copies[i] += (char)(i + 1);
            entries[entry_count++] = {kCopies[i], copies[i].data(), copies[i].size()};
        }
    }
    gmr_stream *image = gmr_fuzz::make_package_image(entries, entry_count);
    if (!image) abort();
    gmr_effect_library *library = gmr_LoadEffectLibraryFromMemory(image->data, image->size,
                                                                  gmr_editor::LoadLibraryShapeCallback, nullptr, editor);
    gmr_FreeStream(image);
    gmr_fuzz::check_library(library);
    if (const std::vector<gmr_editor::DecodedShape> *queue = editor->decoded_shapes[gmr_editor::shape_target_library]) {
        std::set<std::string> names;
        for (const gmr_editor::DecodedShape &shape : *queue)
            check(names.insert(shape.name.data).second, "a shape named on several lines reached the decoder more than once");
    }
    check(editor->AttachLibraryShapes(gmr_editor::shape_target_library, library), "a loaded library did not attach");
    check_attached(*editor, library);
    gmr_FreeLibrary(library);
    clear_editor(*editor);
    if (newline) check_png_pixels((const uint8_t *)mended.data(), mended.size());
    return 0;
}
