# Every outside library comes from Debian's packages (scripts/install-deps.sh). All of them are
# looked up here, even before code uses them, so that a missing package fails the configure step.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Vulkan loader and headers.
find_package(Vulkan 1.3 REQUIRED)

# Run-time shader compilation: Debian's shared libshaderc crashes on its first compile, so the
# combined static archive is linked together with the static glslang and SPIRV-Tools it needs.
find_library(GMR_SHADERC_COMBINED NAMES libshaderc_combined.a shaderc_combined REQUIRED)
find_package(glslang CONFIG REQUIRED)
find_package(SPIRV-Tools CONFIG REQUIRED)
find_package(SPIRV-Tools-opt CONFIG REQUIRED)
add_library(gmr_shaderc INTERFACE)
target_link_libraries(gmr_shaderc INTERFACE
    "${GMR_SHADERC_COMBINED}" glslang::glslang glslang::SPIRV SPIRV-Tools-opt SPIRV-Tools-static
    Threads::Threads)

find_package(glfw3 3.3 CONFIG REQUIRED)
find_package(X11 REQUIRED) # the editor watches its window; its tests send window-manager messages to it
find_package(Freetype REQUIRED)

pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)

# Debian ships Dear ImGui 1.86 as one static archive holding the core, tables, the standard
# string helpers, the FreeType builder and the GLFW and Vulkan backends. Its own dependencies
# ride on the imported target's interface so that the link order always works.
find_path(GMR_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(GMR_IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
add_library(gmr_imgui STATIC IMPORTED GLOBAL)
set_target_properties(gmr_imgui PROPERTIES
    IMPORTED_LOCATION "${GMR_IMGUI_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${GMR_IMGUI_INCLUDE_DIR}")
target_link_libraries(gmr_imgui INTERFACE PkgConfig::STB Freetype::Freetype glfw Vulkan::Vulkan ${CMAKE_DL_LIBS})

if(GMR_BUILD_TESTS)
    find_package(GTest CONFIG REQUIRED)
    include(GoogleTest)
endif()
if(GMR_BUILD_BENCHMARKS)
    find_package(benchmark CONFIG REQUIRED)
endif()

# The lavapipe driver manifest: tests that need Vulkan point the loader at it.
file(GLOB GMR_LAVAPIPE_ICD "/usr/share/vulkan/icd.d/lvp_icd*.json")
