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
  target_link_libraries(bench_raw PRIVATE setupapi advapi32 ole32 kernel32)
  # Static runtime, so that it runs under Wine with no mingw DLL beside it.
  target_link_options(bench_raw PRIVATE -static -static-libgcc)
  set_target_properties(bench_raw PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # bench_bare.node: do-nothing round trips, built and bound to the host
  # exactly as tarnwick.node is.
  tarnwick_add_addon(bench_bare bench/bare/bare.cc)
elseif(TARNWICK_PLATFORM STREQUAL "sim")
  # bench_peer is the Linux end of the cable, on the other port's pty.
  add_executable(bench_peer bench/peer/peer.c)
  target_compile_options(bench_peer PRIVATE -O2)
  set_target_properties(bench_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
