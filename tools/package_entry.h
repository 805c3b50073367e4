// Adding an entry of given bytes to a package, for the build-time programs that write packages.
#pragma once

#include "glimmora.h"

#include <cstring>

// Copies the bytes in as the named entry; false when the name does not fit or memory ran out.
inline bool AddPackageBytes(gmr_package *package, const char *name, const void *bytes, uint64_t size)
{
    const size_t length = strlen(name);
    if (length >= GMR_PACKAGE_NAME_CAPACITY) return false;
    gmr_package_entry entry;
    memset((void *)&entry, 0, sizeof(entry));
    memcpy(entry.name, name, length);
    entry.name_length = (uint32_t)length + 1;
    entry.size = size;
    if (size) entry.data.assign(bytes, size);
    if (size && entry.data.size != size) return false;
    if (gmr_AddPackageEntry(package, &entry)) return true;
    gmr__stream_free(&entry.data);
    return false;
}
