# The benchmarks' programs of our own (npm run bench; bench/README.md).
if(TARNWICK_PLATFORM STREQUAL "win32")
  # bench_raw makes the addon's Windows calls directly, with nothing between.
  add_executable(bench_raw
    bench/raw/main.c
    bench/raw/port.c
    bench/raw/io.c
    bench/raw/transfer.c
    bench/raw/control.c
    bench/raw/list.c
  )
  target_compile_options(bench_raw PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(bench_raw PRIVATE setupapi advapi32 ole32 kernel32)
  # Static runtime, so that it runs under Wine with no mingw DLL beside it.
  target_link_options(bench_raw PRIVATE -static -static-libgcc)
  set_target_properties(bench_raw PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # bench_bare.node: do-nothing round trips, built and bound to the host
  # exactly as tarnwick.node is.
  add_library(bench_bare SHARED bench/bare/bare.cc src/win/host_binding.cc)
  target_include_directories(bench_bare PRIVATE
    ${CMAKE_SOURCE_DIR}/src ${NODE_ADDON_API_DIR} ${NODE_API_HEADERS_DIR} ${UV_INCLUDE_DIR})
  target_compile_definitions(bench_bare PRIVATE
    NAPI_VERSION=8 NAPI_CPP_EXCEPTIONS NODE_ADDON_API_DISABLE_DEPRECATED)
  target_compile_options(bench_bare PRIVATE -Wall -Wextra -Werror)
  set_target_properties(bench_bare PROPERTIES PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  tarnwick_bind_to_host(bench_bare)
elseif(TARNWICK_PLATFORM STREQUAL "sim")
  # bench_peer is the Linux end of the cable, on the other port's pty.
  add_executable(bench_peer bench/peer/peer.c)
  target_compile_options(bench_peer PRIVATE -Wall -Wextra -Werror -O2)
  set_target_properties(bench_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
