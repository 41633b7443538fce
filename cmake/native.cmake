# Native (Linux) configuration.
option(QC_SANITIZE "Build the core and its tests with ASan and UBSan" ON)
option(QC_FUZZ "Build the libFuzzer target (needs clang)" ON)

# ThreadSanitizer cannot share a program with AddressSanitizer: a build of
# its own (build/tsan, QC_SANITIZE off) runs the threads test under it.
option(QC_TSAN "Build with ThreadSanitizer (QC_SANITIZE off)" OFF)
if(QC_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(QC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

add_library(rc_core STATIC ${QC_CORE_SOURCES})
target_include_directories(rc_core PUBLIC ${QC_CORE_INCLUDES})
target_compile_options(rc_core PRIVATE ${QC_CORE_FLAGS})

add_subdirectory(tests)
add_subdirectory(tools)
add_subdirectory(bench)
