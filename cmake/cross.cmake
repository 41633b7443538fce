# Cross configuration: the module DLL and the Win32 test programs.
enable_language(RC)
# A user's Windows has no libstdc++, libgcc or winpthread DLL: link them in.
add_link_options(-static -static-libgcc -static-libstdc++)
add_subdirectory(tests)
