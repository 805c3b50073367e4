// The editor benchmarks' device: the software driver, found by its manifest, and a windowless
// context on it, with no log folder.
#pragma once

#include <glob.h>

#include <cstdlib>

#include "kiln.h"

namespace bench_device {

// Points the Vulkan loader at the software driver's manifest.
inline void UseSoftwareDriver()
{
    glob_t found{};
    if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
        setenv("VK_DRIVER_FILES", found.gl_pathv[0], 1);
    globfree(&found);
}

// A device on the software driver and a windowless context on it; false (the device, if any,
// in *device for the caller to destroy) when either cannot be had.
inline bool CreateDeviceAndContext(kiln_device **device, kiln_context **context)
{
    UseSoftwareDriver();
    kiln_device_builder *builder = kiln_BeginVulkanDevice(0);
    kiln_SetLogFolder(builder, nullptr);
    *device = kiln_CreateDevice(builder);
    *context = nullptr;
    if (!*device) return false;
    kiln_context_info info = kiln_CreateContextInfo(nullptr);
    *context = kiln_CreateWindowlessContext(*device, &info);
    return *context != nullptr;
}

} // namespace bench_device
