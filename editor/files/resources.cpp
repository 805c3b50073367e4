// The resources package: where it is, opening it on first use, and reading its entries.

#include "editor/files/resources.h"

namespace gmr_editor {

std::string resources_package_path = "resources.pkg";
gmr_package *resources_package = nullptr;

void SetResourcesPackagePath(const char *path) { resources_package_path = path ? path : ""; }

gmr_package *OpenResourcesPackage()
{
    if (resources_package) return resources_package;
    gmr_package *package = gmr_CreatePackage("");
    if (!package) return nullptr;
    if (gmr_LoadPackage(resources_package_path.c_str(), package) != 0) {
        gmr_FreePackage(package);
        return nullptr;
    }
    resources_package = package;
    return package;
}

// The named entry with its bytes loaded, when it holds any.
static const gmr_package_entry *NonEmptyEntry(const char *entry_name)
{
    gmr_package *package = OpenResourcesPackage();
    if (!package || !entry_name) return nullptr;
    const gmr_package_entry *entry = gmr_GetPackageEntry(package, entry_name);
    if (!entry || entry->size == 0 || !entry->data.data) return nullptr;
    return entry;
}

bool ReadResourceFile(const char *entry_name, const char *disk_path, gmr_stream *stream)
{
    (void)disk_path;
    if (!stream) return false;
    const gmr_package_entry *entry = NonEmptyEntry(entry_name);
    if (!entry) return false;
    // assign leaves the stream as it was when it cannot allocate; the new block tells success.
    const char *before = stream->data;
    stream->assign(entry->data.data, entry->size);
    return stream->data != before && stream->size == entry->size;
}

kiln_shader_handle LoadShaderFromResources(kiln_device *device, const char *source_path, const char *entry_name,
                                           uint32_t kind)
{
    (void)source_path;
    const gmr_package_entry *entry = device ? NonEmptyEntry(entry_name) : nullptr;
    if (!entry) return kiln_shader_handle{0, nullptr};
    return kiln_AddShaderFromSPVMemory(device, entry_name, entry->data.data, entry->size, kind);
}

void CloseResourcesPackage()
{
    if (!resources_package) return;
    gmr_FreePackage(resources_package);
    resources_package = nullptr;
}

} // namespace gmr_editor
