# Windows programs of our own that the Wine-lane tests run beside the addon:
# wine_devices makes and removes the fixture devices that list must find.
add_executable(wine_devices test/fixtures/wine_devices.cc)
target_link_libraries(wine_devices PRIVATE setupapi advapi32 ole32)
# Static runtime, so that it runs under Wine with no mingw DLL beside it.
target_link_options(wine_devices PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(wine_devices PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# handle_count prints the handle count of a process, for the tests that show
# that open and close leave node's count flat.
add_executable(handle_count test/fixtures/handle_count.cc)
target_link_options(handle_count PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(handle_count PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
