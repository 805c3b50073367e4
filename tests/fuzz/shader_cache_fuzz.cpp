// Fuzz target: a shader cache file from anywhere, as the renderer checks it before its bytes reach
// the driver. Whatever the bytes, the check reads only them; and it decides by the header and the
// whole-word size alone: an accepted module stays accepted with whole words added or, past the
// header, taken off its end, and no size that is not a whole number of words is ever accepted.
#include "kiln_spirv.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "shader cache fuzz: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool valid = kiln__spirv_looks_valid(data, size);
    if (size % 4) {
        check(!valid, "bytes that are not whole words were accepted");
        return 0;
    }
    if (!valid) return 0;
    check(size >= KILN_SPIRV_HEADER_WORDS * 4, "a module shorter than its header was accepted");

    std::vector<uint8_t> longer(data, data + size);
    longer.insert(longer.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    check(kiln__spirv_looks_valid(longer.data(), longer.size()), "a word more changed the answer");
    if (size > KILN_SPIRV_HEADER_WORDS * 4) {
        std::vector<uint8_t> shorter(data, data + size - 4);
        check(kiln__spirv_looks_valid(shorter.data(), shorter.size()), "a word less changed the answer");
    }
    return 0;
}
