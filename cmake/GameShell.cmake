# Shared build helpers. Every folder group is one library target; its sources are the
# folder's *.cc files except unit tests (*_test.cc), which go into one test binary per
# library, registered with ctest under the given label.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)

set(GS_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports impossible overlaps inside std::string concatenation at -O3
  # (a known false positive of -Wrestrict), which would break Release builds.
  list(APPEND GS_WARNINGS -Wno-restrict)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # A model's field table is one fold expression over its fields; the string table has
  # more than clang's default nesting limit of 256.
  add_compile_options(-fbracket-depth=1024)
endif()

# The linker: lld (Debian package lld) links the test binaries, with their static SDK
# libraries and sanitizer runtimes, several times faster than the default one. GS_LINKER
# names another (bfd, gold, mold) or, empty, leaves the compiler's default.
set(GS_LINKER lld CACHE STRING "linker for every target (-fuse-ld=NAME); empty: the compiler's default")
if(GS_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${GS_LINKER} GS_LINKER_${GS_LINKER}_WORKS)
  if(GS_LINKER_${GS_LINKER}_WORKS)
    add_link_options(-fuse-ld=${GS_LINKER})
  else()
    message(WARNING "linker ${GS_LINKER} not usable (-fuse-ld=${GS_LINKER}): the compiler's default links")
  endif()
endif()

if(GS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/ubsan_ignorelist.txt)
  endif()
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT GS_FUZZ)
    # A clang sanitizer build also builds the fuzz targets beside the tests (one tree for
    # both), so the code they reach gets libFuzzer's coverage instrumentation.
    add_compile_options(-fsanitize=fuzzer-no-link)
    # The test binaries' own sources are no fuzz target's code: without the coverage
    # instrumentation they compile a quarter faster into objects a third the size. Their
    # precompiled header is made the same way (gs_pch_test).
    set(GS_TEST_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
  # The leak checker's suppressions, compiled into every test binary (gs_test_binary) and
  # the app's executable.
  add_library(gs_sanitizer_options OBJECT ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cc)
endif()
if(GS_FUZZ)
  # Every library a fuzz target links gets coverage instrumentation.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled headers: the outside headers nearly every file includes (nlohmann/json,
# which platform/foundation/json.h brings in, about a third of a file's compile time,
# and GoogleTest/GoogleMock for the tests), built once per kind of target and shared by
# every target of that kind. A shared one must be built with the same flags as its users
# (clang refuses a position-independent header in an executable), so libraries reuse one
# made for a library and test binaries one made for an executable.
set(GS_PCH_HEADERS <nlohmann/json.hpp> <algorithm> <cstdint> <functional> <memory> <optional>
  <string> <string_view> <vector>)
set(GS_PCH_TEST_HEADERS ${GS_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
set(GS_PCH_LIBRARIES OFF)
set(GS_PCH_TESTS OFF)
if(GS_PCH STREQUAL "TESTS")
  set(GS_PCH_TESTS ON)
elseif(GS_PCH)
  set(GS_PCH_LIBRARIES ON)
  set(GS_PCH_TESTS ON)
endif()
if(GS_FUZZ)
  set(GS_PCH_TESTS OFF)
endif()
if(GS_PCH_LIBRARIES OR GS_PCH_TESTS)
  # Thread support is part of a header's flags, and the toolkit's pkg-config flags turn it
  # on; every sharer compiles with it.
  add_compile_options(-pthread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without a time stamp in it, a header built again from the same input is the same
    # file, and a compiler cache can reuse what was compiled with it.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  set(pch_dir ${PROJECT_BINARY_DIR}/gs_pch)
  file(CONFIGURE OUTPUT ${pch_dir}/library.cc CONTENT "// The shared library header's own target.\n")
  file(CONFIGURE OUTPUT ${pch_dir}/test.cc CONTENT "int main() { return 0; }\n")
  if(GS_PCH_LIBRARIES)
    add_library(gs_pch_library OBJECT ${pch_dir}/library.cc)
    target_compile_options(gs_pch_library PRIVATE ${GS_WARNINGS})
    target_link_libraries(gs_pch_library PRIVATE nlohmann_json::nlohmann_json)
    target_precompile_headers(gs_pch_library PRIVATE ${GS_PCH_HEADERS})
  endif()
  if(GS_PCH_TESTS)
    # Checked test sources are object libraries (position-independent), built ones
    # executables; the header is made for the same kind. gcc also refuses a header made
    # with a macro its user lacks, so its own target defines none.
    if(GS_TEST_SYNTAX_ONLY)
      add_library(gs_pch_test OBJECT ${pch_dir}/library.cc)
    else()
      add_executable(gs_pch_test ${pch_dir}/test.cc)
    endif()
    target_compile_options(gs_pch_test PRIVATE ${GS_WARNINGS} ${GS_TEST_COMPILE_OPTIONS})
    target_link_libraries(gs_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_precompile_headers(gs_pch_test PRIVATE ${GS_PCH_TEST_HEADERS})
  endif()
endif()

# Unity builds (GS_UNITY): each target of ours compiles its sources in batches of
# GS_UNITY_BATCH files, one compiler run per batch, so the headers a batch shares are read
# and their inline code generated once. File-local names (an anonymous namespace's helpers,
# a file's constants) then share a batch with those of the other files: a file whose names
# clash is kept out of the batches, compiled alone, by
#   set_source_files_properties(file.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in the CMakeLists.txt that names its target (gs_unity_skip(file.cc ...) does the same), and
# a whole target by its UNITY_BUILD property set OFF. Every target made through the
# functions below gets it.
set(GS_UNITY OFF CACHE STRING "compile each target's sources in batches (unity build): ON, LIBRARIES (the product's libraries only) or OFF")
set(GS_UNITY_BATCH 8 CACHE STRING "sources per unity batch")
# gs_unity(TARGET [TEST]): batches the target's sources when GS_UNITY asks for its kind.
function(gs_unity target)
  if(NOT GS_UNITY OR (GS_UNITY STREQUAL "LIBRARIES" AND ARGN STREQUAL "TEST"))
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GS_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc's warning for a type that uses the anonymous namespace is meant for headers; in a
    # batch every source is an included file and would be reported. Headers stay checked in
    # the sources compiled one by one.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
# gs_unity_skip(file...): the files are compiled alone, outside the unity batches.
function(gs_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# gs_optimise_in_debug(file...): the files are compiled at -O2 in Debug trees as well (the
# dev tree and the sanitized one, whose checks stay on). For the few sources every test
# spends its time in (JSON reading, model filling, picture comparison): unoptimised, they
# made most of the suites' run time. Compiled alone, outside the unity batches, so the flag
# stays theirs. Template code a file shares with others may still run as another file's
# unoptimised copy (the linker keeps one): json.cc reads through a type of its own for that.
function(gs_optimise_in_debug)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O2)
  # A precompiled header made unoptimised does not fit an optimised compile.
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# gs_library(NAME <SHARED|STATIC> [DIRS dir...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Sources: every *.cc below the listed dirs (default: the current folder, recursively),
# minus unit tests (*_test.cc) and test support (testing/ folders, *_fake.cc), which go
# into the folder's own test-support target (see gs_test_support_library). The include root is the repository root, so headers are included as
# "platform/foundation/run_loop.h".
function(gs_library name kind)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cc)
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "_test\\.cc$|/testing/|_fake\\.cc$")
  add_library(${name} ${kind} ${srcs})
  # Installed, the headers keep their paths below include/gameshell (cmake/GameShellInstall.cmake).
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:include/gameshell>)
  target_compile_options(${name} PRIVATE ${GS_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  gs_unity(${name})
  if(GS_PCH_LIBRARIES)
    target_precompile_headers(${name} REUSE_FROM gs_pch_library)
  endif()
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
endfunction()

# gs_test_support_library(NAME SOURCES ... DEPS ...): code only tests use (doubles,
# drivers, matchers), kept out of the shipped libraries; the test binaries get it through
# gs_test_support, and only what drives screens on purpose links it otherwise.
function(gs_test_support_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${GS_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  gs_unity(${name})
  set_target_properties(${name} PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
endfunction()

# gs_unit_tests(LIBRARY [NAME binary] [DIRS dir...] [LABEL unit] [DEPS ...])
# One test binary (NAME, default <LIBRARY>_tests) from every *_test.cc below the dirs.
function(gs_unit_tests lib)
  cmake_parse_arguments(ARG "" "LABEL;NAME" "DIRS;DEPS" ${ARGN})
  if(GS_FUZZ)
    return()
  endif()
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(srcs)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*_test.cc)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${lib}_tests)
  endif()
  gs_test_binary(${ARG_NAME} LABEL ${ARG_LABEL} SOURCES ${srcs} DEPS ${lib} ${ARG_DEPS})
endfunction()

# gs_test_binary(NAME LABEL <label> SOURCES ... DEPS ...): a GoogleTest binary run by ctest.
# With GS_TEST_SYNTAX_ONLY its sources are only compiled for their warnings (an object
# library checked with -fsyntax-only; nothing linked, nothing registered with ctest).
function(gs_test_binary name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(GS_TEST_SYNTAX_ONLY)
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${GS_WARNINGS} -fsyntax-only)
    # The check writes no object file; the launcher leaves an empty one in its place so
    # that an unchanged file is not checked again.
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_check)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${GS_WARNINGS} ${GS_TEST_COMPILE_OPTIONS})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} gs_test_support GTest::gtest GTest::gmock)
  gs_unity(${name} TEST)
  if(GS_PCH_TESTS)
    target_precompile_headers(${name} REUSE_FROM gs_pch_test)
  endif()
  if(GS_TEST_SYNTAX_ONLY)
    return()
  endif()
  if(GS_SANITIZE)
    target_link_libraries(${name} PRIVATE gs_sanitizer_options)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
endfunction()
