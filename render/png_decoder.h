// A PNG decoder that writes a shape's RGBA8 pixels into the one block they end in. The filtered
// rows inflate into the tail of that block and each row is unfiltered into a scratch row, then
// widened to RGBA8 ahead of the rows not yet read: a shape's pixels exist once, where a decoder
// that inflates into a block of its own holds the inflated rows beside the image (twice the
// pixels for 8-bit RGBA). An interlaced image scatters each pass over the whole image, so its
// rows inflate into a block of their own.
#pragma once

#include <cstdint>

namespace gmr_editor {

// Decodes a PNG of `width` x `height` (its header's sides, already checked against the caller's
// limits) to RGBA8, rows top to bottom, in one block from malloc (to be freed with free). Returns
// null for anything not a whole, valid PNG of that size: a damaged or short compressed stream, a
// filter, colour type or bit depth PNG does not define, an unknown critical chunk.
// Grey and paletted samples of fewer than 8 bits widen to 8 (a 1-bit white is 255), 16-bit samples
// keep their high byte, and a tRNS colour key clears the alpha of the pixels that match it.
uint8_t *DecodePngToRgba8(const uint8_t *bytes, uint64_t size, uint32_t width, uint32_t height);

// Bytes of a PNG's filtered rows (a filter byte a row) at `bits_per_pixel`, over the seven passes
// of an interlaced one: what its compressed stream must inflate to.
uint64_t PngFilteredBytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel, bool interlaced);

// Inflates a zlib stream (RFC 1950/1951) into `out`, which it must fill exactly: false for a
// damaged stream, one that ends short of `capacity` bytes or one that would run past it.
bool InflateZlibExactly(const uint8_t *in, uint64_t in_size, uint8_t *out, uint64_t capacity);

} // namespace gmr_editor
