# userenv.dll for the Wine runner: loaded into Windows node 24 and later under
# a Wine without memory placeholders, it hides kernelbase's placeholder
# functions from node.exe alone (scripts/wine/userenv/userenv.c). A DLL with no
# C runtime and an entry point of its own, so it has no imports but kernel32's
# and loads before anything else of node's has run.
add_library(wine_userenv_shim SHARED
  scripts/wine/userenv/userenv.c
  scripts/wine/userenv/userenv.def)
target_compile_options(wine_userenv_shim PRIVATE -ffreestanding)
target_link_options(wine_userenv_shim PRIVATE -nostdlib -Wl,--entry=userenv_entry)
target_link_libraries(wine_userenv_shim PRIVATE kernel32)
set_target_properties(wine_userenv_shim PROPERTIES
  OUTPUT_NAME userenv PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-userenv
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-userenv)
