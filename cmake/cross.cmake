# Cross configuration: the module DLL and the Win32 test programs.
enable_language(RC)
# A user's Windows has no libstdc++, libgcc or winpthread DLL: link them in.
add_link_options(-static -static-libgcc -static-libstdc++)

set(QC_WIN32_SOURCES
  src/platform/win32/clock_messages.cpp
  src/platform/win32/profile.cpp
  src/platform/win32/dll_main.cpp
  src/platform/win32/threads.cpp
  src/platform/win32/network.cpp
  src/platform/win32/dialog.cpp
  src/platform/win32/files.cpp
  src/platform/win32/process_block.cpp
)
list(TRANSFORM QC_WIN32_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)

# The module's code, compiled once: linked into the DLL, and statically into
# the Win32 tests that look at its inner state.
add_library(rc_module_code STATIC ${QC_CORE_SOURCES} ${QC_WIN32_SOURCES})
target_include_directories(rc_module_code PUBLIC ${QC_CORE_INCLUDES})
# No -fdata-sections: with it this compiler puts zero-initialised objects
# into .data, and the 64 KiB name ring would then sit inside the DLL file.
target_compile_options(rc_module_code PRIVATE ${QC_CORE_FLAGS} -Os
  -ffunction-sections)
target_link_libraries(rc_module_code PUBLIC ws2_32 user32)

add_library(QuorvelClient SHARED
  ${CMAKE_SOURCE_DIR}/resources/version.rc
  ${CMAKE_SOURCE_DIR}/resources/options_dialog.rc
  ${CMAKE_SOURCE_DIR}/resources/QuorvelClient.def)
# Whole archive: the DLL exports what the definition file names, and its
# load-time entry is found by the C runtime's start-up code.
target_link_libraries(QuorvelClient PRIVATE
  -Wl,--whole-archive rc_module_code -Wl,--no-whole-archive)
target_link_options(QuorvelClient PRIVATE -s -Wl,--gc-sections)
target_link_libraries(QuorvelClient PRIVATE ws2_32 user32)
set_target_properties(QuorvelClient PROPERTIES
  LINKER_LANGUAGE CXX
  PREFIX "" OUTPUT_NAME QuorvelClient SUFFIX ".RcModule"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_SOURCE_DIR}/dist
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# The host's side, shared by the Win32 test programs, benchmarks and demo.
add_subdirectory(tools/event_format)
add_subdirectory(tools/win32_host)
add_subdirectory(tests)
add_subdirectory(tools/demo_host)
add_subdirectory(tools/sample_host)
option(QC_WINE_BENCH "Build the Win32 benchmarks" ON)
if(QC_WINE_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/wine/CMakeLists.txt)
  add_subdirectory(bench/wine)
endif()
