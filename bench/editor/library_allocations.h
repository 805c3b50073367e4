// Counts the library's allocations in a benchmark program linked with its two allocation entry
// points wrapped (bench/CMakeLists.txt: "LINKER:--wrap=..."), so nothing in the library changes
// to be measured. Include it in exactly one file of the program.
#pragma once

#include <cstdint>

extern "C" {
void *__real__Z12gmr_Allocatem(uint64_t size);
void *__real__Z19gmr_AllocateAlignedmm(uint64_t size, uint64_t alignment);
}

// Allocations since the program started.
inline uint64_t library_allocations = 0;

extern "C" {
void *__wrap__Z12gmr_Allocatem(uint64_t size)
{
    ++library_allocations;
    return __real__Z12gmr_Allocatem(size);
}
void *__wrap__Z19gmr_AllocateAlignedmm(uint64_t size, uint64_t alignment)
{
    ++library_allocations;
    return __real__Z19gmr_AllocateAlignedmm(size, alignment);
}
}
