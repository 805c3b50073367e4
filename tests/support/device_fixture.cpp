/*
 * Runs a device test between a start and an end, and reads back what the test printed, logged or
 * drew. Begin resets the report count before it installs the validation hook. Builders and the
 * device are made after it, and End takes everything down in dependency order before it checks the
 * count. The capture helpers all go through RunCommand: CaptureWindow writes a dump file, and the
 * pixel and digest functions have ImageMagick's convert read that file and return text.
 */
#include "device_fixture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kiln_test {

namespace {

std::atomic<int> g_reports{0};
std::string g_first_report;

// Only the call that raises the count from 0 stores its text, so later reports add to the count
// but leave the first message for End to print.
void count_reports(int32_t id, VkDebugUtilsMessageSeverityFlagBitsEXT severity, const char *text)
{
    if (id == 0) return; // the loader's own chatter
    if (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT))
        if (g_reports.fetch_add(1) == 0) g_first_report = text;
}

} // namespace

bool DeviceFixture::Begin(const char *log_folder_prefix)
{
    g_reports = 0;
    g_first_report.clear();
    kiln__vk_validation_hook = count_reports;
    if (log_folder_prefix) {
        std::string folder = std::string("/tmp/") + log_folder_prefix + "_XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable buffer. folder_ is set only
        // on success, which keeps End from removing a folder that was not made here.
        if (!mkdtemp(folder.data())) return false;
        folder_ = folder;
    }
    glfw_ = glfwInit() == GLFW_TRUE;
    return glfw_;
}

void DeviceFixture::End()
{
    if (device_) {
        testing::internal::CaptureStdout();
        kiln_DestroyDevice(device_);
        device_ = nullptr;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Successful shutdown of Kiln Device."), std::string::npos) << out;
        EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
    }
    for (kiln_device_builder *builder : builders_) kiln__free_device_builder(builder);
    builders_.clear();
    // The hook stays in place until the device is destroyed, so reports raised during destruction
    // still count.
    kiln__vk_validation_hook = nullptr;
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
        EXPECT_FALSE(error) << folder_ << ": " << error.message();
    }
    if (glfw_) glfwTerminate();
    glfw_ = false;
    EXPECT_EQ(g_reports.load(), 0) << g_first_report;
}

kiln_device_builder *DeviceFixture::Builder(uint32_t flags, uint64_t pool_size)
{
    kiln_device_builder *builder = kiln_BeginVulkanDevice(flags);
    uint32_t count = 0;
    // GLFW must already be initialized here, or this gives null and a count of 0. The array
    // belongs to GLFW and is not freed.
    const char **names = glfwGetRequiredInstanceExtensions(&count);
    EXPECT_GT(count, 0u) << "the window system names no surface extension";
    kiln_AddInstanceExtensions(builder, names, count);
    if (!folder_.empty()) kiln_SetLogFolder(builder, folder_.c_str());
    kiln_SetHostMemoryPoolSize(builder, pool_size);
    builders_.push_back(builder);
    return builder;
}

kiln_device *DeviceFixture::CreateDevice(uint32_t flags)
{
    device_ = kiln_CreateDevice(Builder(flags));
    return device_;
}

std::string DeviceFixture::Log() const { return folder_.empty() ? std::string() : ReadText(folder_ + "/kiln_log.txt"); }

std::string ReadText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string &command)
{
    std::string out;
    // Only standard output is collected, and the exit status is dropped. A line over 255
    // characters arrives in pieces that the loop joins again.
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

void CaptureWindow(const std::string &title, const std::string &path)
{
    // The editor marks its title while its library holds unsaved changes.
    RunCommand("xwd -silent -name '" + title + "' -out " + path + " 2>/dev/null || xwd -silent -name '" + title +
               " *' -out " + path);
}

std::string CapturedPixel(const std::string &path, int x, int y)
{
    char format[160];
    // Each %% leaves one % for convert. Channels run from 0 to 1 there, so 0.5 gives int(127.5),
    // which is 127.
    snprintf(format, sizeof(format), "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]",
             x, y, x, y, x, y);
    return RunCommand("convert xwd:" + path + " -format '" + format + "' info:");
}

// ImageMagick's geometry of a rectangle.
static std::string CropGeometry(int x, int y, int width, int height)
{
    char crop[96];
    // Size comes before offset: x 10, y 20, width 300, height 200 gives "300x200+10+20".
    snprintf(crop, sizeof(crop), "%dx%d+%d+%d", width, height, x, y);
    return crop;
}

std::vector<std::string> CapturedPixels(const std::string &path, int x, int y, int width, int height)
{
    const std::string text =
        RunCommand("convert xwd:" + path + " -crop " + CropGeometry(x, y, width, height) + " -depth 8 txt:-");
    std::vector<std::string> pixels;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        int r, g, b;
        const size_t open = line.find('(');
        // A pixel line such as "0,0: (255,0,16) ..." yields "255,0,16". The header line starts
        // with '#', and a line without three integers after its first parenthesis is skipped.
        if (line[0] != '#' && open != std::string::npos && sscanf(line.c_str() + open, "(%d,%d,%d", &r, &g, &b) == 3)
            pixels.push_back(std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
    }
    return pixels;
}

std::string CapturedRegionDigest(const std::string &path, int x, int y, int width, int height)
{
    // +repage drops the offset that the crop leaves on the image's canvas.
    return RunCommand("convert xwd:" + path + " -crop " + CropGeometry(x, y, width, height) + " +repage -format '%#' info:");
}

} // namespace kiln_test
