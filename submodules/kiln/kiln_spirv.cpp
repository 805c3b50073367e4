// kiln_spirv.cpp - the SPIR-V header check of shader cache files.
#include "kiln_spirv.h"

#include <string.h>

bool kiln__spirv_looks_valid(const uint8_t *bytes, uint64_t size)
{
    // The size test comes before the copy, so a file under 20 bytes is not read past its end.
    if (!bytes || size < KILN_SPIRV_HEADER_WORDS * 4 || (size & 3)) return false;
    uint32_t header[KILN_SPIRV_HEADER_WORDS];
    memcpy(header, bytes, sizeof(header));
    const uint32_t version = header[1], bound = header[3], schema = header[4];
    // Version 0x00010300 gives major 1 and minor 3.
    const uint32_t major = (version >> 16) & 0xFF, minor = (version >> 8) & 0xFF;
    return header[0] == KILN_SPIRV_MAGIC && (version & 0xFF0000FFu) == 0 && major == 1 &&
           minor <= KILN_SPIRV_NEWEST_MINOR && bound != 0 && schema == 0;
}
