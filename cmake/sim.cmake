# The Linux build: libwinsim.so stands in for Windows, tarnwick.node and the
# control addon winsim.node both link it so that they share one state, and the
# unit tests run the pure functions through ctest.
include(cmake/sanitize.cmake)

add_library(winsim SHARED
  winsim/src/comm.cc
  winsim/src/devices.cc
  winsim/src/errors.cc
  winsim/src/guid.cc
  winsim/src/handles.cc
  winsim/src/host_uv.cc
  winsim/src/io.cc
  winsim/src/lines.cc
  winsim/src/modules.cc
  winsim/src/port_class.cc
  winsim/src/registry.cc
  winsim/src/registry_tree.cc
  winsim/src/requests.cc
  winsim/src/setupapi.cc
  winsim/src/threads.cc
)
target_include_directories(winsim PUBLIC ${CMAKE_SOURCE_DIR}/winsim/include)
target_include_directories(winsim PRIVATE ${UV_INCLUDE_DIR})
target_link_libraries(winsim PRIVATE ${CMAKE_DL_LIBS})
find_package(Threads REQUIRED)
target_link_libraries(winsim PUBLIC Threads::Threads)
set_target_properties(winsim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Node resolves the Node-API and libuv symbols of an addon from its own
# executable, so undefined symbols are expected here; $ORIGIN finds libwinsim.so.
target_link_libraries(tarnwick PRIVATE winsim)
set_target_properties(tarnwick PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
# The async handles of the data-transfer engines are made through the stand-in,
# so that a test can make their creation fail (winsim/src/host_uv.cc).
set_source_files_properties(src/win/io/io_request.cc PROPERTIES
  COMPILE_DEFINITIONS uv_async_init=winsim_uv_async_init)

add_library(winsim_control SHARED
  winsim/control/addon.cc
  winsim/control/io.cc
  winsim/control/lines.cc
  winsim/control/listing.cc
)
target_include_directories(winsim_control PRIVATE ${NODE_ADDON_API_DIR} ${NODE_API_HEADERS_DIR})
target_compile_definitions(winsim_control PRIVATE NAPI_VERSION=8 NAPI_CPP_EXCEPTIONS)
target_link_libraries(winsim_control PRIVATE winsim)
set_target_properties(winsim_control PROPERTIES OUTPUT_NAME winsim PREFIX "" SUFFIX ".node"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} BUILD_RPATH "$ORIGIN")

find_package(GTest REQUIRED)
enable_testing()
add_executable(unit_tests
  test/unit/comm_error_test.cc
  test/unit/line_settings_test.cc
  test/unit/element_size_test.cc
  test/unit/usb_id_test.cc
  test/unit/wide_text_test.cc
  test/unit/sysfs_scan_test.cc
  test/unit/termios_test.cc
  src/win/comm_error.cc
  src/addon/line_settings.cc
  src/addon/element_size.cc
  src/win/list/usb_id.cc
  src/win/list/wide_text.cc
  src/unix/sysfs_scan_linux.cc
  src/unix/line_settings_unix.cc
)
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/src
  ${NODE_ADDON_API_DIR} ${NODE_API_HEADERS_DIR})
target_link_libraries(unit_tests PRIVATE winsim GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(unit_tests)

tarnwick_sanitize(tarnwick winsim winsim_control unit_tests)
