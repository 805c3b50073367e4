# GMR_SANITIZE=address builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# GMR_SANITIZE=thread with ThreadSanitizer. Applied globally so that test and library code agree.
if(GMR_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(GMR_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    # ThreadSanitizer does not model free-standing thread fences, so ordering expressed with one
    # goes unchecked: g++ says so (-Wtsan), and such code does not build here.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Werror=tsan)
    endif()
elseif(NOT GMR_SANITIZE STREQUAL "")
    message(FATAL_ERROR "GMR_SANITIZE must be empty, 'address' or 'thread' (got '${GMR_SANITIZE}')")
endif()

# GMR_FUZZ=ON builds the fuzz targets as libFuzzer programs: everything is compiled with the
# fuzzer's coverage hooks and ASan + UBSan, which needs clang (CC=clang-14 CXX=clang++-14).
option(GMR_FUZZ "Build the libFuzzer programs of the fuzz targets (clang only)" OFF)
if(GMR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "GMR_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
    endif()
    if(NOT GMR_SANITIZE STREQUAL "")
        message(FATAL_ERROR "GMR_FUZZ brings its own sanitizers; leave GMR_SANITIZE empty")
    endif()
    # The list's digest joins the flags, so an edited list rebuilds what it covers (neither make
    # nor ccache look into the file itself).
    set(ignorelist "${CMAKE_SOURCE_DIR}/tests/fuzz/coverage_ignore.txt")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ignorelist}")
    file(MD5 "${ignorelist}" ignorelist_digest)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        "-fsanitize-coverage-ignorelist=${ignorelist}" -DGMR_COVERAGE_IGNORELIST_DIGEST=${ignorelist_digest})
    add_link_options(-fsanitize=address,undefined)
endif()
