# What keeps a clean build short on a small machine.
#
# Linking: lld where the system has it. The test programs are large and carry debug information;
# lld links them in well under half the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" GMR_HAVE_LLD)
if(GMR_HAVE_LLD)
    add_link_options("-fuse-ld=lld")
endif()

# Compiling: every editor source, and every editor test, parses the editor's own header and what
# it pulls in (Dear ImGui, the library's and the renderer's public headers, the standard library),
# and every test file parses GoogleTest's header (over 100k lines once preprocessed): a large part of
# compiling a short file. Precompiled, each is parsed once per program. Each file still includes
# what it uses, so every file also builds without them.
#
# gmr_precompile_editor_header(target [ONLY_WHERE_INCLUDED]): ONLY_WHERE_INCLUDED leaves out the
# files that do not include the editor's header themselves, for which loading the precompiled
# header costs more than parsing their own includes (a file whose includes change later still
# builds either way).
set(GMR_EDITOR_PRECOMPILED_HEADER "${CMAKE_CURRENT_SOURCE_DIR}/editor/shell/editor.h")
function(gmr_precompile_editor_header target)
    cmake_parse_arguments(ARG "ONLY_WHERE_INCLUDED" "" "" ${ARGN})
    target_precompile_headers(${target} PRIVATE "${GMR_EDITOR_PRECOMPILED_HEADER}")
    if(NOT ARG_ONLY_WHERE_INCLUDED)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes_editor REGEX "^#include \"editor/shell/editor.h\"")
        if(NOT includes_editor)
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
