// The editor's read-only resources: help pages and pictures, SPIR-V shaders, fonts, preset
// libraries and window layouts, all entries of one package, "resources.pkg", beside the program.
// This is the one place that knows where that package is; it is opened on first use and stays
// open until CloseResourcesPackage.
#pragma once

#include "glimmora.h"
#include "kiln.h"

#include <string>

namespace gmr_editor {

// Where the package is read from; "resources.pkg" in the working folder until main sets it.
extern std::string resources_package_path;
// The open package, null until an open succeeds and again after CloseResourcesPackage.
extern gmr_package *resources_package;

void SetResourcesPackagePath(const char *path);

// The open package, opened now when needed; null when the file cannot be read as a package. A
// failed open is not remembered: the next call tries the file again.
gmr_package *OpenResourcesPackage();

// Replaces the stream's contents with a copy of the named entry and returns true; returns false
// and leaves the stream as it was when the package or the entry is missing, unreadable or empty.
// disk_path, the entry's would-be place on disk, is accepted for the callers' sake and not used.
bool ReadResourceFile(const char *entry_name, const char *disk_path, gmr_stream *stream);

// Adds the named SPIR-V entry to the device as a shader of that name and kind (0 vertex,
// 1 fragment, 2 compute). The zero handle when the package, the entry or its data is missing.
// source_path, the GLSL file the entry was compiled from, is not used.
kiln_shader_handle LoadShaderFromResources(kiln_device *device, const char *source_path, const char *entry_name,
                                           uint32_t kind);

// Frees the open package, if any.
void CloseResourcesPackage();

} // namespace gmr_editor
