// kiln_log.cpp - the renderer's log file, console warnings, Vulkan result reports, the
// device's collected reports and the allocation report of a host memory pool.
//
// Index
//   [SECTION] Log file and console
//   [SECTION] Vulkan result reports
//   [SECTION] Collected reports
//   [SECTION] Allocation report
#include "kiln_internal.h"

#include <string.h>
#include <unistd.h>

//-----------------------------------------------------------------------------
// [SECTION] Log file and console
//-----------------------------------------------------------------------------

// Formats a line into a stack buffer, or a heap one when it is long, so it is written whole.
static void write_line(FILE *file, const char *prefix, const char *suffix, const char *format, va_list args)
{
    char small[512];
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(small, sizeof(small), format, measure);
    va_end(measure);
    if (length < 0) return;
    char *line = small;
    if ((size_t)length >= sizeof(small)) {
        line = (char *)malloc((size_t)length + 1);
        if (!line) return;
        vsnprintf(line, (size_t)length + 1, format, args);
    }
    fprintf(file, "%s%s%s\n", prefix, line, suffix);
    if (line != small) free(line);
}

static void vlog(kiln_device *device, const char *format, va_list args)
{
    if (!device || kiln__vector_count(device->log_path) < 2) return;
    // Reopened for every line so that the file is complete whenever the program stops.
    FILE *file = kiln__open_file(device->log_path, "a");
    if (!file) return;
    write_line(file, "", "", format, args);
    fclose(file);
}

void kiln__log(kiln_device *device, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(device, format, args);
    va_end(args);
}

void kiln__log_line(kiln_device *device, const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    size_t length = strlen(line);
    if (length && line[length - 1] == '\n') line[length - 1] = 0;
    kiln__log(device, "%s", line);
}

void kiln__console_warning(const char *format, ...)
{
    // Yellow only on a terminal: in a log file or a pipe the codes are noise around the text.
    const bool colour = isatty(fileno(stdout));
    va_list args;
    va_start(args, format);
    write_line(stdout, colour ? KILN_CONSOLE_YELLOW : "", colour ? KILN_CONSOLE_RESET : "", format, args);
    va_end(args);
    fflush(stdout);
}

//-----------------------------------------------------------------------------
// [SECTION] Vulkan result reports
//-----------------------------------------------------------------------------

void kiln__report_vulkan_result(kiln_device *device, VkResult result, const char *file, int line)
{
    if (result == VK_SUCCESS) return;
    const char *name = kiln__vk_result_to_string(result);
    if (!file) file = "";
    if (result < 0) {
        kiln__console_warning(KILN_MSG_VULKAN_ERROR_CONSOLE "\n%s", file, line, name);
        kiln__log(device, KILN_MSG_VULKAN_ERROR_LOG, name, file, line);
    } else {
        kiln__console_warning(KILN_MSG_VULKAN_WARNING_CONSOLE "\n%s", file, line, name);
        kiln__log(device, KILN_MSG_VULKAN_WARNING_LOG, name, file, line);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Collected reports
//-----------------------------------------------------------------------------

bool kiln__add_report(kiln_device *device, const char *message, const char *file, const char *function, uint32_t line)
{
    if (!device || !message) return false;
    uint64_t key = kiln__hash(message, strlen(message));
    kiln_report_map *map = &device->reports;
    uint32_t count = kiln__vector_count(map->keys);
    bool found;
    uint32_t low = kiln__key_position(map->keys, key, &found);
    if (found) {
        map->reports[map->keys[low].index].count++;
        return true;
    }

    kiln_report report = {nullptr, 1, file, function, line};
    if (!kiln__set_text(device->allocator, &report.message, message)) return false;
    uint32_t index = kiln__vector_count(map->reports);
    // Grow the key list before the reports so a failure leaves both as they were.
    if (!kiln__vector_push(device->allocator, map->keys, kiln_report_key{}) ||
        !kiln__vector_push(device->allocator, map->reports, report)) {
        if (kiln__vector_count(map->keys) > count) kiln__vector_header(map->keys)->count--;
        kiln__vector_release(device->allocator, report.message);
        return false;
    }
    memmove(map->keys + low + 1, map->keys + low, (count - low) * sizeof(kiln_report_key));
    map->keys[low] = {key, index};
    return true;
}

void kiln__free_reports(kiln_device *device)
{
    if (!device) return;
    uint32_t count = kiln__vector_count(device->reports.reports);
    for (uint32_t i = 0; i < count; ++i) kiln__vector_release(device->allocator, device->reports.reports[i].message);
    kiln__vector_release(device->allocator, device->reports.reports);
    kiln__vector_release(device->allocator, device->reports.keys);
}

void kiln_PrintReports(kiln_context *context)
{
    if (!kiln_IsObjectOfType(context, KILN_OBJECT_CONTEXT) || !context->device) return;
    const kiln_report_map *map = &context->device->reports;
    uint32_t count = kiln__vector_count(map->reports);
    if (!count) return;
    printf(KILN_MSG_REPORTS_TITLE "\n\n");
    for (uint32_t i = 0; i < count; ++i) {
        const kiln_report *report = &map->reports[i];
        printf(KILN_MSG_REPORT_LINE "\n", (int)report->count, report->file ? report->file : "",
               report->function ? report->function : "", (int)report->line, report->message ? report->message : "");
        printf(KILN_MSG_REPORT_RULE "\n");
    }
    printf("\n");
    fflush(stdout);
}

//-----------------------------------------------------------------------------
// [SECTION] Allocation report
//-----------------------------------------------------------------------------

const char *kiln__allocation_category_name(uint32_t category)
{
    switch (category) {
    case 1: return "Renderer";
    case 2: return "Device";
    default: return "UNKNOWN";
    }
}

const char *kiln__allocation_command_name(uint32_t command)
{
    static const char *const names[] = {
        "UNKNOWN",          "Surface",           "Instance",          "Instance",
        "Debug Messenger",  "Device Instance",   "Semaphore",         "Command Pool",
        "Command Buffer",   "Buffer",            "Allocate Memory Pool", "Allocate Memory Image",
        "Fence",            "Swapchain",         "Pipeline Cache",    "Descriptor Layout",
        "Descriptor Pool",  "Pipeline Layout",   "Pipelines",         "Shader Module",
        "Sampler",          "Image",             "Image View",        "Render Pass",
        "Frame Buffer",     "Query Pool",        "Compute Pipeline",
    };
    return command < sizeof(names) / sizeof(names[0]) ? names[command] : "UNKNOWN";
}

static bool read_tag(const void *memory, uint64_t size, kiln_allocation_tag *tag)
{
    if (size < sizeof(*tag)) return false;
    memcpy(tag, memory, sizeof(*tag));
    return (tag->kind & 0xFFFFu) == KILN_OBJECT_MAGIC;
}

void kiln__print_allocation(kiln_allocator *allocator, void *memory, kiln_block_header *block,
                            uint32_t category_filter, uint32_t command_filter, uint32_t type_filter)
{
    size_t size = (size_t)kiln__get_block_size(block);
    ptrdiff_t offset = (uint8_t *)memory - (uint8_t *)allocator;
    uint32_t id = 0;
    if (size >= sizeof(id)) memcpy(&id, memory, sizeof(id));
    const char *type_name = kiln__object_type_name(id & 0xFFFF0000u);
    if ((id & 0xFFFFu) == KILN_OBJECT_MAGIC && strcmp(type_name, "UNKNOWN") != 0) {
        if (type_filter && type_filter != (id & 0xFFFF0000u)) return;
        if ((id & 0xFFFF0000u) == (KILN_OBJECT_VECTOR << 16) && size >= sizeof(kiln_vector_header)) {
            const kiln_vector_header *header = (const kiln_vector_header *)memory;
            printf(KILN_MSG_ALLOCATION_VECTOR "\n", memory, (int)header->serial, size, offset, type_name);
        } else {
            printf(KILN_MSG_ALLOCATION_OBJECT "\n", memory, size, offset, type_name);
        }
        return;
    }
    if (type_filter) return;
    kiln_allocation_tag tag;
    if (read_tag(memory, size, &tag)) {
        uint32_t category = (tag.kind >> 16) & 0xFFu;
        uint32_t command = tag.kind >> 24;
        // A tagged block that the filters hide prints nothing rather than passing as unknown.
        if ((command_filter && command != command_filter) || (category_filter && category != category_filter)) return;
        printf(KILN_MSG_ALLOCATION_VULKAN "\n", memory, tag.serial, kiln__allocation_category_name(category),
               kiln__allocation_command_name(command));
        return;
    }
    if (size > 3) printf(KILN_MSG_ALLOCATION_UNKNOWN "\n", size, memory, offset);
}

void kiln__print_memory_report(kiln_allocator *allocator, kiln_block_header *first_block, bool print_each_block,
                               uint32_t category_filter, uint32_t command_filter, uint32_t type_filter)
{
    if (!allocator || !first_block) return;
    printf(KILN_MSG_MEMORY_TITLE "\n");
    uint32_t free_blocks = 0, used_blocks = 0, device_allocations = 0, renderer_allocations = 0, filtered = 0;
    for (kiln_block_header *block = first_block;;) {
        uint64_t size = kiln__get_block_size(block);
        if (size == 0) break; // the pool's end marker
        void *memory = kiln__block_memory(block);
        if (block->size & KILN_BLOCK_FREE) {
            free_blocks++;
        } else {
            used_blocks++;
            if (print_each_block)
                kiln__print_allocation(allocator, memory, block, category_filter, command_filter, type_filter);
            kiln_allocation_tag tag;
            if (read_tag(memory, size, &tag)) {
                uint32_t category = (tag.kind >> 16) & 0xFFu;
                if (category == 2) device_allocations++;
                else if (category == 1) renderer_allocations++;
                if ((tag.kind >> 24) == command_filter && category == category_filter) filtered++;
            }
        }
        block = (kiln_block_header *)((uint8_t *)memory + size);
    }
    printf(KILN_MSG_MEMORY_BLOCKS "\n", free_blocks, used_blocks);
    printf(KILN_MSG_MEMORY_TOTALS "\n", device_allocations, renderer_allocations, filtered);
    fflush(stdout);
}
