// kiln_spirv.h - the check a SPIR-V shader cache file passes before its bytes reach the driver.
// It stands alone, with nothing of Vulkan, so that the fuzz build can take it without the rest of
// the renderer.
#pragma once

#include <stdint.h>

#define KILN_SPIRV_MAGIC 0x07230203u
// Magic, version, generator, id bound and schema come before the first instruction.
#define KILN_SPIRV_HEADER_WORDS 5u
// The newest SPIR-V a Vulkan 1.3 driver takes is 1.6.
#define KILN_SPIRV_NEWEST_MINOR 6u

// A cache file is trusted only when it can hold SPIR-V a driver takes: whole words, a full header
// in this machine's byte order with the magic, a version 1.0 to 1.6 (major and minor in the middle
// bytes, the outer bytes 0), a non-zero id bound and schema 0. The instructions are left to the
// driver's own checks, as they are for shaders compiled now.
bool kiln__spirv_looks_valid(const uint8_t *bytes, uint64_t size);
