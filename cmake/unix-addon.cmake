# The Linux addon as it ships: it must load on the Linux systems people run,
# not only on this one, so the C++ runtime goes in statically and a check
# after the link refuses any C library symbol newer than glibc 2.28 and any
# library the addon should not need (cmake/check-linux-so.cmake). Node-API
# and libuv come from the node that loads it. libgcc's unwinder stays the
# shared one that node itself loads (libgcc_s.so.1): the static one asks for
# glibc 2.35's _dl_find_object.
include(cmake/sanitize.cmake)
if(TARNWICK_SANITIZE)
  # A build for the tests alone, with the sanitizer's shared runtime: it is
  # not shipped, so neither the static runtime nor the check applies.
  tarnwick_sanitize(tarnwick)
  return()
endif()
target_link_options(tarnwick PRIVATE -static-libstdc++
  -Wl,--wrap=pthread_once -Wl,--wrap=__pthread_key_create -Wl,--wrap=arc4random
  -Wl,--wrap=fstat -Wl,--wrap=stat -Wl,--wrap=lstat)
set_target_properties(tarnwick PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_custom_command(TARGET tarnwick POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DREADELF=readelf -DADDON=$<TARGET_FILE:tarnwick>
    -P ${PROJECT_SOURCE_DIR}/cmake/check-linux-so.cmake
  VERBATIM)
