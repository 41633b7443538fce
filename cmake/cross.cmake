# Cross configuration: the module DLL and the Win32 programs, for 32-bit
# Windows (cmake/i686-w64-mingw32.cmake, build/cross) or 64-bit
# (cmake/x86_64-w64-mingw32.cmake, build/cross64).
#
# Map: the target's width; reproducible output; the version from VERSION;
# the module; then what each width builds besides it. The 32-bit build
# makes the module's Wine tests, the demo host, the Windows tools and the
# benchmarks; the 64-bit build the module, the sample host and the Wine
# tests a 64-bit host runs (end to end, sample host, hostile server).
enable_language(RC)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QC_WIN64 ON)
  set(QC_DIST_DIR ${CMAKE_SOURCE_DIR}/dist/win64)
else()
  set(QC_WIN64 OFF)
  set(QC_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
endif()

# A user's Windows has no libstdc++, libgcc or winpthread DLL: link them in.
add_link_options(-static -static-libgcc -static-libstdc++)

# Reproducible binaries: two builds of one commit in two folders give the
# same bytes. No folder of the build machine in any file (the paths the
# compiler writes for __FILE__ and the like are relative: the source tree
# as ".", the build tree as "build"; the later map wins where both match),
# and no time stamp in the PE header (the linker writes the link time
# there by default).
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)
add_link_options(-Wl,--no-insert-timestamp)

# The version, from the one file VERSION ("1.0.0.1"), as the version block
# (resources/version.rc) includes it. A changed VERSION configures again.
file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION QC_VERSION LIMIT_COUNT 1)
if(NOT QC_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION holds '${QC_VERSION}', not four numbers "
    "such as 1.0.0.1")
endif()
set(QC_VERSION_NUMBERS
  "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
set(QC_VERSION_TEXT
  "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/VERSION)
set(QC_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${QC_GENERATED_DIR}/qc_version.h CONTENT
"/* Written by the build from the file VERSION; do not edit. */
#define QC_VERSION_NUMBERS ${QC_VERSION_NUMBERS}
#define QC_VERSION_TEXT \"${QC_VERSION_TEXT}\"
")

set(QC_WIN32_SOURCES
  src/platform/win32/clock_messages.cpp
  src/platform/win32/profile.cpp
  src/platform/win32/dll_main.cpp
  src/platform/win32/threads.cpp
  src/platform/win32/network.cpp
  src/platform/win32/dialog.cpp
  src/platform/win32/files.cpp
  src/platform/win32/folder_watch.cpp
  src/platform/win32/memory.cpp
  src/platform/win32/power.cpp
)
list(TRANSFORM QC_WIN32_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)

# The module's code, compiled once: linked into the DLL, and statically into
# the Win32 tests that look at its inner state.
add_library(rc_module_code STATIC ${QC_CORE_SOURCES} ${QC_WIN32_SOURCES})
target_include_directories(rc_module_code PUBLIC ${QC_CORE_INCLUDES})
# No -fdata-sections: with it this compiler puts zero-initialised objects
# into .data, and the name store's 16 KiB index would then sit inside the DLL
# file.
target_compile_options(rc_module_code PRIVATE ${QC_CORE_FLAGS} -Os
  -ffunction-sections)
if(NOT QC_WIN64)
  # The module throws nothing and nothing unwinds through it, but i386 GCC
  # writes DWARF unwind tables for every function (about a seventh of the
  # module). x86-64 Windows keeps its own, smaller tables: they are how the
  # system walks a thread's stack there.
  target_compile_options(rc_module_code PRIVATE -fno-asynchronous-unwind-tables
    -fno-unwind-tables)
endif()
target_link_libraries(rc_module_code PUBLIC ws2_32 user32)
# The options dialog's live view runs on the host's thread a few times a
# second and throws nothing, and no unwinding ever crosses it: it goes
# without the unwind tables i386 GCC writes for every function, a third of
# its size in the file.
set_source_files_properties(${QC_UI_SOURCES} src/client/status_record.cpp
  src/lifecycle/dialog_source.cpp
  PROPERTIES COMPILE_OPTIONS -fno-asynchronous-unwind-tables)

add_library(QuorvelClient SHARED
  ${CMAKE_SOURCE_DIR}/resources/version.rc
  ${CMAKE_SOURCE_DIR}/resources/options_dialog.rc
  ${CMAKE_SOURCE_DIR}/resources/QuorvelClient.def)
target_include_directories(QuorvelClient PRIVATE ${QC_GENERATED_DIR})
# Whole archive: the DLL exports what the definition file names, and its
# load-time entry is found by the C runtime's start-up code.
target_link_libraries(QuorvelClient PRIVATE
  -Wl,--whole-archive rc_module_code -Wl,--no-whole-archive)
# The linker would derive the DLL's preferred load address from the output
# file's path, so two build folders would give two images: the default
# address instead (the module is relocatable, as Windows expects).
target_link_options(QuorvelClient PRIVATE -s -Wl,--gc-sections
  -Wl,--disable-auto-image-base)
target_link_libraries(QuorvelClient PRIVATE ws2_32 user32)
set_target_properties(QuorvelClient PROPERTIES
  LINKER_LANGUAGE CXX
  PREFIX "" OUTPUT_NAME QuorvelClient SUFFIX ".RcModule"
  RUNTIME_OUTPUT_DIRECTORY ${QC_DIST_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

if(QC_WIN64)
  # A 64-bit host's side: the host helpers, the sample host and the Wine
  # tests that run against the 64-bit module (tests/wine/ picks them), and
  # the event server tool one of them plays its script with (the kit's
  # copy of the tool is the 32-bit one).
  add_subdirectory(tools/event_format)
  add_subdirectory(tools/event_server)
  add_subdirectory(tools/win32_host)
  add_subdirectory(tools/sample_host)
  add_subdirectory(tests/wine)
  return()
endif()

# The portable core alone, without the Win32 side of the seam, for the
# Windows build of the replay tool (which brings its own, as natively).
add_library(rc_core STATIC ${QC_CORE_SOURCES})
target_include_directories(rc_core PUBLIC ${QC_CORE_INCLUDES})
target_compile_options(rc_core PRIVATE ${QC_CORE_FLAGS})

# The host's side, shared by the Win32 test programs, benchmarks and demo;
# tools/ also gives the Windows builds of the event server and replay tool.
add_subdirectory(tools)
add_subdirectory(tools/win32_host)
add_subdirectory(tests)
add_subdirectory(tools/demo_host)
add_subdirectory(tools/sample_host)
add_subdirectory(tests/kit)
option(QC_WINE_BENCH "Build the Win32 benchmarks" ON)
if(QC_WINE_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/wine/CMakeLists.txt)
  add_subdirectory(bench/wine)
endif()
