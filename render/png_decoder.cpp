// PNG decoding into the block a shape's pixels end in. See png_decoder.h.
//
// Index
//   [SECTION] Inflate
//   [SECTION] Chunks
//   [SECTION] Rows

#include "render/png_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace gmr_editor {

namespace {

// A block of a large image's size: asks the system to back it with huge pages where it can. The
// first write to each page of a fresh block costs a fault, and for half a gigabyte of 4 KB pages
// the faults take longer than the decode.
uint8_t *AllocatePixels(uint64_t size)
{
    uint8_t *block = (uint8_t *)malloc(size);
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = 2u << 20;
    if (block && size >= 2 * huge) {
        const uintptr_t begin = ((uintptr_t)block + huge - 1) & ~(huge - 1), end = ((uintptr_t)block + size) & ~(huge - 1);
        if (end > begin) madvise((void *)begin, end - begin, MADV_HUGEPAGE);
    }
#endif
    return block;
}

//-----------------------------------------------------------------------------
// [SECTION] Inflate
//-----------------------------------------------------------------------------

// Codes of up to kFastBits bits decode with one look-up; longer ones (a few rare symbols of a
// large alphabet) by a search over their lengths.
constexpr uint32_t kFastBits = 10;
constexpr uint32_t kMaxCodeBits = 15;

struct HuffmanCode {
    uint16_t fast[1u << kFastBits]; // by the next kFastBits bits: symbol << 4 | length, 0 when longer
    uint16_t first_code[kMaxCodeBits + 2];   // canonical code of the first symbol of each length
    uint16_t first_index[kMaxCodeBits + 2];  // its place in `symbols`
    uint32_t code_end[kMaxCodeBits + 2];     // first code past each length, left-aligned to 16 bits
    uint16_t symbols[288];                   // symbols in code order

    // Builds the canonical code of `lengths` (0: the symbol has no code). False when the lengths
    // ask for more codes than their bits hold; a code with room to spare is allowed (a block may
    // use a single distance).
    bool Build(const uint8_t *lengths, uint32_t count)
    {
        uint32_t counts[kMaxCodeBits + 1] = {};
        for (uint32_t i = 0; i < count; ++i) ++counts[lengths[i]];
        counts[0] = 0;
        int32_t room = 1;
        for (uint32_t bits = 1; bits <= kMaxCodeBits; ++bits) {
            room = room * 2 - (int32_t)counts[bits];
            if (room < 0) return false;
        }
        uint32_t code = 0, index = 0;
        uint32_t next_code[kMaxCodeBits + 1] = {};
        for (uint32_t bits = 1; bits <= kMaxCodeBits; ++bits) {
            first_code[bits] = (uint16_t)code;
            first_index[bits] = (uint16_t)index;
            next_code[bits] = code;
            code += counts[bits];
            code_end[bits] = code << (16 - bits);
            code <<= 1;
            index += counts[bits];
        }
        code_end[kMaxCodeBits + 1] = 1u << 16; // past every code: a search that gets here fails
        memset(fast, 0, sizeof(fast));
        for (uint32_t symbol = 0; symbol < count; ++symbol) {
            const uint32_t bits = lengths[symbol];
            if (!bits) continue;
            const uint32_t value = next_code[bits]++;
            symbols[first_index[bits] + value - first_code[bits]] = (uint16_t)symbol;
            if (bits > kFastBits) continue;
            uint32_t reversed = 0; // the stream sends a code's highest bit first
            for (uint32_t i = 0; i < bits; ++i) reversed |= ((value >> i) & 1u) << (bits - 1 - i);
            for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << bits)
                fast[fill] = (uint16_t)(symbol << 4 | bits);
        }
        return true;
    }
};

// Length and distance codes' bases and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
public:
    Inflater(const uint8_t *in, uint64_t in_size, uint8_t *out, uint64_t capacity)
        : in_(in), in_end_(in + in_size), out_start_(out), out_(out), out_end_(out + capacity)
    {
    }

    bool Run()
    {
        // The zlib header: deflate, a window of at most 32 KB, its check, and no preset dictionary.
        const uint32_t method = Bits(8), flags = Bits(8);
        if ((method & 15) != 8 || (method >> 4) > 7 || (method << 8 | flags) % 31 != 0 || (flags & 32)) return false;
        bool last = false;
        while (!last) {
            last = Bits(1) != 0;
            const uint32_t type = Bits(2);
            bool ok = false;
            if (type == 0) ok = Stored();
            else if (type == 1) ok = FixedCodes() && Codes();
            else if (type == 2) ok = DynamicCodes() && Codes();
            if (!ok || overrun_) return false;
        }
        // The Adler-32 check is not read: the rows' own sizes and filters are checked as they are read.
        return out_ == out_end_;
    }

private:
    // Keeps at least 56 bits ready. Past the input's end it reads zero bytes; more than the
    // accumulator holds means the stream was read past its end.
    void Refill()
    {
        if (count_ >= 56) return;
        if (in_end_ - in_ >= 8) {
            uint64_t word;
            memcpy(&word, in_, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            bits_ |= word << count_;
            in_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            uint64_t byte = 0;
            if (in_ < in_end_) byte = *in_++;
            else if (++zeros_ > 8) overrun_ = true;
            bits_ |= byte << count_;
            count_ += 8;
        }
    }

    uint32_t Bits(uint32_t n) // n <= 32
    {
        if (n == 0) return 0;
        Refill();
        const uint32_t value = (uint32_t)(bits_ & ((1ull << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return value;
    }

    // The next symbol of `code`, or a value past the alphabet for bits that are no code.
    uint32_t Decode(const HuffmanCode &code)
    {
        Refill();
        const uint32_t entry = code.fast[bits_ & ((1u << kFastBits) - 1)];
        if (entry) {
            const uint32_t length = entry & 15;
            bits_ >>= length;
            count_ -= length;
            return entry >> 4;
        }
        uint32_t reversed = 0; // the next 16 bits, highest first
        for (uint32_t i = 0; i < 16; ++i) reversed |= (uint32_t)((bits_ >> i) & 1u) << (15 - i);
        uint32_t length = kFastBits + 1;
        while (length <= kMaxCodeBits && reversed >= code.code_end[length]) ++length;
        if (length > kMaxCodeBits) return 0xFFFF;
        const uint32_t index = code.first_index[length] + (reversed >> (16 - length)) - code.first_code[length];
        if (index >= 288) return 0xFFFF;
        bits_ >>= length;
        count_ -= length;
        return code.symbols[index];
    }

    bool Stored()
    {
        const uint32_t align = count_ & 7;
        bits_ >>= align;
        count_ -= align;
        const uint32_t length = Bits(16), complement = Bits(16);
        if ((length ^ 0xFFFF) != complement) return false;
        if (length > (uint64_t)(out_end_ - out_)) return false;
        uint32_t left = length;
        while (left && count_ >= 8) { // bytes already in the accumulator
            *out_++ = (uint8_t)bits_;
            bits_ >>= 8;
            count_ -= 8;
            --left;
        }
        if (!left) return true;
        // The rest straight from the input; the accumulator is empty, and bits it held of bytes
        // past the ones read are cleared, as the next read starts past the copy.
        bits_ = 0;
        if (left > (uint64_t)(in_end_ - in_)) return false;
        memcpy(out_, in_, left);
        out_ += left;
        in_ += left;
        return true;
    }

    bool FixedCodes()
    {
        uint8_t lengths[288 + 32];
        memset(lengths, 8, 144);
        memset(lengths + 144, 9, 112);
        memset(lengths + 256, 7, 24);
        memset(lengths + 280, 8, 8);
        memset(lengths + 288, 5, 32);
        return literals_.Build(lengths, 288) && distances_.Build(lengths + 288, 32);
    }

    bool DynamicCodes()
    {
        const uint32_t literal_count = Bits(5) + 257, distance_count = Bits(5) + 1, length_count = Bits(4) + 4;
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint8_t length_lengths[19] = {};
        for (uint32_t i = 0; i < length_count; ++i) length_lengths[kOrder[i]] = (uint8_t)Bits(3);
        HuffmanCode &length_code = literals_; // used up before the literal code is built
        if (!length_code.Build(length_lengths, 19)) return false;
        uint8_t lengths[288 + 32] = {};
        const uint32_t total = literal_count + distance_count;
        for (uint32_t i = 0; i < total;) {
            const uint32_t symbol = Decode(length_code);
            if (symbol < 16) {
                lengths[i++] = (uint8_t)symbol;
                continue;
            }
            uint32_t repeat = 0;
            uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0) return false;
                value = lengths[i - 1];
                repeat = 3 + Bits(2);
            } else if (symbol == 17) {
                repeat = 3 + Bits(3);
            } else if (symbol == 18) {
                repeat = 11 + Bits(7);
            } else {
                return false;
            }
            if (repeat > total - i || overrun_) return false;
            memset(lengths + i, value, repeat);
            i += repeat;
        }
        if (lengths[256] == 0) return false; // a block must be able to end
        return literals_.Build(lengths, literal_count) && distances_.Build(lengths + literal_count, distance_count);
    }

    bool Codes()
    {
        for (;;) {
            const uint32_t symbol = Decode(literals_);
            if (symbol < 256) {
                if (out_ == out_end_) return false;
                *out_++ = (uint8_t)symbol;
                continue;
            }
            if (symbol == 256) return true;
            if (symbol > 285 || overrun_) return false;
            const uint32_t length = kLengthBase[symbol - 257] + Bits(kLengthExtra[symbol - 257]);
            const uint32_t distance_symbol = Decode(distances_);
            if (distance_symbol >= 30) return false;
            const uint32_t distance = kDistanceBase[distance_symbol] + Bits(kDistanceExtra[distance_symbol]);
            if (distance > (uint64_t)(out_ - out_start_) || length > (uint64_t)(out_end_ - out_)) return false;
            const uint8_t *from = out_ - distance;
            if (distance == 1) {
                memset(out_, *from, length);
            } else if (distance >= length) {
                memcpy(out_, from, length);
            } else {
                // The copy repeats the last `distance` bytes: copy them a period at a time.
                for (uint32_t left = length; left;) {
                    const uint32_t step = std::min(left, distance);
                    memcpy(out_ + (length - left), from + (length - left), step);
                    left -= step;
                }
            }
            out_ += length;
        }
    }

    const uint8_t *in_, *in_end_;
    uint8_t *out_start_, *out_, *out_end_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0, zeros_ = 0;
    bool overrun_ = false;
    HuffmanCode literals_, distances_;
};

} // namespace

bool InflateZlibExactly(const uint8_t *in, uint64_t in_size, uint8_t *out, uint64_t capacity)
{
    if (!in || (!out && capacity)) return false;
    Inflater inflater(in, in_size, out, capacity);
    return inflater.Run();
}

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Chunks
//-----------------------------------------------------------------------------

uint32_t BigEndian32(const uint8_t *at) { return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3]; }

struct PngImage {
    uint32_t width = 0, height = 0;
    uint32_t depth = 0, colour = 0, channels = 0;
    bool interlaced = false;
    uint8_t palette[256][4] = {};
    uint32_t palette_size = 0;
    bool has_key = false;
    uint16_t key[3] = {}; // the tRNS colour key of a grey or RGB image, in the image's own depth
    std::vector<uint8_t> joined; // the data chunks' bytes, when there is more than one
    const uint8_t *data = nullptr;
    uint64_t data_size = 0;
};

bool ReadChunks(const uint8_t *bytes, uint64_t size, PngImage *png)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || memcmp(bytes, kSignature, 8) != 0) return false;
    std::vector<std::pair<const uint8_t *, uint32_t>> data_chunks;
    bool header = false, ended = false;
    for (uint64_t at = 8; at + 12 <= size && !ended;) {
        const uint32_t length = BigEndian32(bytes + at);
        if (length > size - at - 12) return false;
        const uint8_t *type = bytes + at + 4, *data = bytes + at + 8;
        at += 12 + (uint64_t)length;
        if (!header && memcmp(type, "IHDR", 4) != 0) return false;
        if (memcmp(type, "IHDR", 4) == 0) {
            if (header || length != 13) return false;
            header = true;
            png->width = BigEndian32(data);
            png->height = BigEndian32(data + 4);
            png->depth = data[8];
            png->colour = data[9];
            static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
            if (png->colour > 6 || !kChannels[png->colour]) return false;
            png->channels = kChannels[png->colour];
            const uint32_t d = png->depth;
            const bool depth_ok = png->colour == 0 ? (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)
                                  : png->colour == 3 ? (d == 1 || d == 2 || d == 4 || d == 8)
                                                     : (d == 8 || d == 16);
            if (!depth_ok || data[10] != 0 || data[11] != 0 || data[12] > 1) return false;
            png->interlaced = data[12] == 1;
        } else if (memcmp(type, "PLTE", 4) == 0) {
            if (length % 3 || length / 3 > 256 || !data_chunks.empty()) return false;
            png->palette_size = length / 3;
            for (uint32_t i = 0; i < png->palette_size; ++i) {
                memcpy(png->palette[i], data + 3 * i, 3);
                png->palette[i][3] = 255;
            }
        } else if (memcmp(type, "tRNS", 4) == 0) {
            if (!data_chunks.empty()) return false;
            if (png->colour == 3) {
                if (!png->palette_size || length > png->palette_size) return false;
                for (uint32_t i = 0; i < length; ++i) png->palette[i][3] = data[i];
            } else if (png->colour == 0 || png->colour == 2) {
                if (length != 2 * png->channels) return false;
                png->has_key = true;
                for (uint32_t c = 0; c < png->channels; ++c) png->key[c] = (uint16_t)(data[2 * c] << 8 | data[2 * c + 1]);
            } else {
                return false; // an image with its own alpha has no colour key
            }
        } else if (memcmp(type, "IDAT", 4) == 0) {
            data_chunks.push_back({data, length});
        } else if (memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (!(type[0] & 32)) {
            return false; // a critical chunk this decoder does not know: the image cannot be drawn without it
        }
    }
    if (!header || !ended || data_chunks.empty() || (png->colour == 3 && !png->palette_size)) return false;
    if (data_chunks.size() == 1) {
        png->data = data_chunks[0].first;
        png->data_size = data_chunks[0].second;
        return true;
    }
    uint64_t total = 0;
    for (const auto &chunk : data_chunks) total += chunk.second;
    png->joined.reserve(total);
    for (const auto &chunk : data_chunks) png->joined.insert(png->joined.end(), chunk.first, chunk.first + chunk.second);
    png->data = png->joined.data();
    png->data_size = png->joined.size();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

uint64_t RowBytes(const PngImage &png, uint64_t width) { return (width * png.channels * png.depth + 7) / 8; }

// Adam7: where each pass starts and how far apart its pixels lie, across then down.
constexpr uint8_t kPassStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
constexpr uint8_t kPassStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};

void PassSize(int pass, uint64_t width, uint64_t height, uint64_t *pass_width, uint64_t *pass_height)
{
    *pass_width = width > kPassStart[pass][0] ? (width - kPassStart[pass][0] + kPassStep[pass][0] - 1) / kPassStep[pass][0] : 0;
    *pass_height = height > kPassStart[pass][1] ? (height - kPassStart[pass][1] + kPassStep[pass][1] - 1) / kPassStep[pass][1] : 0;
}

// Undoes a row's filter into `row`, from its filtered bytes `in` and the row above (`above`, all
// zero for a pass's first row). `step` is the bytes of a pixel, at least 1.
bool Unfilter(uint32_t filter, const uint8_t *in, const uint8_t *above, uint8_t *row, uint64_t count, uint32_t step)
{
    const uint64_t first = std::min<uint64_t>(step, count); // bytes with no pixel to their left
    switch (filter) {
    case 0: memcpy(row, in, count); return true;
    case 1:
        memcpy(row, in, first);
        for (uint64_t i = first; i < count; ++i) row[i] = (uint8_t)(in[i] + row[i - step]);
        return true;
    case 2:
        for (uint64_t i = 0; i < count; ++i) row[i] = (uint8_t)(in[i] + above[i]);
        return true;
    case 3:
        for (uint64_t i = 0; i < first; ++i) row[i] = (uint8_t)(in[i] + (above[i] >> 1));
        for (uint64_t i = first; i < count; ++i) row[i] = (uint8_t)(in[i] + ((row[i - step] + above[i]) >> 1));
        return true;
    case 4:
        for (uint64_t i = 0; i < first; ++i) row[i] = (uint8_t)(in[i] + above[i]); // the nearest is the one above
        for (uint64_t i = first; i < count; ++i) {
            const int a = row[i - step], b = above[i], c = above[i - step];
            const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            row[i] = (uint8_t)(in[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        return true;
    default: return false;
    }
}

// Writes `count` pixels of an unfiltered row as RGBA8, `stride` bytes apart in `out`. A colour
// key is compared as the image's samples widened to 8 bits (16-bit ones as they are), so a key
// outside a small depth's range matches nothing.
void WidenRow(const PngImage &png, const uint8_t *row, uint64_t count, uint8_t *out, uint64_t stride)
{
    const uint32_t depth = png.depth;
    if (depth < 8) { // grey or palette indices, highest bits first
        static const uint8_t kScale[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};
        const uint32_t mask = (1u << depth) - 1, per_byte = 8 / depth;
        const uint8_t key = (uint8_t)((png.key[0] & 0xFF) * kScale[depth]);
        for (uint64_t i = 0; i < count; ++i, out += stride) {
            const uint32_t shift = 8 - depth * (uint32_t)(i % per_byte + 1);
            const uint32_t sample = (row[i / per_byte] >> shift) & mask;
            if (png.colour == 3) {
                memcpy(out, png.palette[sample], 4);
            } else {
                const uint8_t grey = (uint8_t)(sample * kScale[depth]);
                out[0] = out[1] = out[2] = grey;
                out[3] = png.has_key && grey == key ? 0 : 255;
            }
        }
        return;
    }
    const uint32_t bytes = depth / 8, pixel = bytes * png.channels; // a sample's high byte comes first
    auto keyed = [&](const uint8_t *at, uint32_t c) {
        return bytes == 2 ? ((uint32_t)at[2 * c] << 8 | at[2 * c + 1]) == png.key[c] : at[c] == (png.key[c] & 0xFF);
    };
    switch (png.colour) {
    case 0:
        for (uint64_t i = 0; i < count; ++i, row += pixel, out += stride) {
            out[0] = out[1] = out[2] = row[0];
            out[3] = png.has_key && keyed(row, 0) ? 0 : 255;
        }
        break;
    case 2:
        for (uint64_t i = 0; i < count; ++i, row += pixel, out += stride) {
            out[0] = row[0], out[1] = row[bytes], out[2] = row[2 * bytes];
            out[3] = png.has_key && keyed(row, 0) && keyed(row, 1) && keyed(row, 2) ? 0 : 255;
        }
        break;
    case 3:
        for (uint64_t i = 0; i < count; ++i, out += stride) memcpy(out, png.palette[row[i]], 4);
        break;
    case 4:
        for (uint64_t i = 0; i < count; ++i, row += pixel, out += stride) out[0] = out[1] = out[2] = row[0], out[3] = row[bytes];
        break;
    default:
        if (bytes == 1 && stride == 4) {
            memcpy(out, row, count * 4);
            break;
        }
        for (uint64_t i = 0; i < count; ++i, row += pixel, out += stride)
            out[0] = row[0], out[1] = row[bytes], out[2] = row[2 * bytes], out[3] = row[3 * bytes];
        break;
    }
}

// Unfilters the `rows` rows of `width` pixels at `in` (each with its filter byte first) and widens
// each to RGBA8 at `out`, a pixel every `stride` bytes and a row every `row_stride`. A row is read
// whole before it is written, so `out` may lie below `in` in the same block as long as no row
// written reaches the filtered bytes of the rows after it.
bool DecodeRows(const PngImage &png, const uint8_t *in, uint64_t width, uint64_t rows, uint8_t *out, uint64_t stride,
                uint64_t row_stride, std::vector<uint8_t> *scratch)
{
    const uint64_t count = RowBytes(png, width);
    const uint32_t step = std::max<uint32_t>(1, png.channels * png.depth / 8);
    scratch->assign(2 * count, 0);
    uint8_t *above = scratch->data(), *row = above + count;
    for (uint64_t y = 0; y < rows; ++y) {
        if (!Unfilter(in[0], in + 1, above, row, count, step)) return false;
        in += 1 + count;
        WidenRow(png, row, width, out + y * row_stride, stride);
        std::swap(above, row);
    }
    return true;
}

} // namespace

uint64_t PngFilteredBytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel, bool interlaced)
{
    auto rows = [&](uint64_t w, uint64_t h) { return w && h ? h * (1 + (w * bits_per_pixel + 7) / 8) : 0; };
    if (!interlaced) return rows(width, height);
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        uint64_t w = 0, h = 0;
        PassSize(pass, width, height, &w, &h);
        total += rows(w, h);
    }
    return total;
}

uint8_t *DecodePngToRgba8(const uint8_t *bytes, uint64_t size, uint32_t width, uint32_t height)
{
    PngImage png;
    if (!bytes || !ReadChunks(bytes, size, &png)) return nullptr;
    if (png.width != width || png.height != height || width == 0 || height == 0) return nullptr;
    const uint64_t pixels_bytes = (uint64_t)width * height * 4;
    std::vector<uint8_t> scratch;
    if (!png.interlaced) {
        // The filtered rows inflate into the block's tail. A row's RGBA8 is written only after the
        // row was read, and never reaches the next row's filtered bytes: where RGBA8 takes more
        // bytes a row than the filtered rows do, the tail starts that much a row further on.
        const uint64_t filtered = PngFilteredBytes(width, height, png.channels * png.depth, false);
        const uint64_t block = std::max(pixels_bytes, filtered), tail = block - filtered;
        uint8_t *pixels = AllocatePixels(block);
        if (!pixels) return nullptr;
        if (!InflateZlibExactly(png.data, png.data_size, pixels + tail, filtered) ||
            !DecodeRows(png, pixels + tail, width, height, pixels, 4, (uint64_t)width * 4, &scratch)) {
            free(pixels);
            return nullptr;
        }
        if (block > pixels_bytes) {
            uint8_t *shrunk = (uint8_t *)realloc(pixels, pixels_bytes);
            if (shrunk) pixels = shrunk;
        }
        return pixels;
    }
    // Seven passes, each a small image of every so many pixels, one after the other.
    uint64_t pass_width[7], pass_height[7];
    for (int pass = 0; pass < 7; ++pass) PassSize(pass, width, height, &pass_width[pass], &pass_height[pass]);
    const uint64_t filtered = PngFilteredBytes(width, height, png.channels * png.depth, true);
    uint8_t *rows = AllocatePixels(filtered);
    uint8_t *pixels = rows ? AllocatePixels(pixels_bytes) : nullptr;
    bool ok = pixels && InflateZlibExactly(png.data, png.data_size, rows, filtered);
    const uint8_t *in = rows;
    for (int pass = 0; pass < 7 && ok; ++pass) {
        if (!pass_width[pass] || !pass_height[pass]) continue;
        uint8_t *first = pixels + ((uint64_t)kPassStart[pass][1] * width + kPassStart[pass][0]) * 4;
        ok = DecodeRows(png, in, pass_width[pass], pass_height[pass], first, 4ull * kPassStep[pass][0],
                        (uint64_t)width * 4 * kPassStep[pass][1], &scratch);
        in += pass_height[pass] * (1 + RowBytes(png, pass_width[pass]));
    }
    free(rows);
    if (!ok) {
        free(pixels);
        return nullptr;
    }
    return pixels;
}

} // namespace gmr_editor
