# cmake -DREADELF=readelf -DADDON=... [-DGLIBC_FLOOR=2.28] -P check-linux-so.cmake
# Fails the build unless the addon loads on every glibc Linux from the floor
# on (Debian 10, RHEL 8, Ubuntu 20.04 have 2.28): no symbol of a newer glibc
# version, no library beyond the C library's own and libgcc's, which node
# needs too (the C++ runtime is linked in), nothing left undefined but what
# node gives, and the module entry exported.
cmake_policy(VERSION 3.16)
if(NOT GLIBC_FLOOR)
  set(GLIBC_FLOOR 2.28)
endif()
set(allowed_libraries libc.so.6 libgcc_s.so.1 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1
  ld-linux-x86-64.so.2 ld-linux-aarch64.so.1)

execute_process(COMMAND ${READELF} -W --dyn-syms -d ${ADDON}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} --dyn-syms -d ${ADDON} failed")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dump}")
foreach(line IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${line}")
  if(NOT name IN_LIST allowed_libraries)
    message(FATAL_ERROR "${ADDON} needs ${name}; only the C library's own may be needed")
  endif()
endforeach()

set(newer "")
string(REGEX MATCHALL "[A-Za-z0-9_.]+@GLIBC_[0-9.]+" versioned "${dump}")
foreach(symbol IN LISTS versioned)
  string(REGEX REPLACE ".*@GLIBC_" "" version "${symbol}")
  if(version VERSION_GREATER GLIBC_FLOOR)
    list(APPEND newer "${symbol}")
  endif()
endforeach()
if(newer)
  list(REMOVE_DUPLICATES newer)
  string(REPLACE ";" ", " newer "${newer}")
  message(FATAL_ERROR "${ADDON} uses glibc symbols newer than ${GLIBC_FLOOR}: ${newer}")
endif()

# A shared library links with symbols left undefined, and Node-API's and
# libuv's must be: they come from the node that loads it. Any other, not
# bound to a library version, is code the build left out, and the load fails.
set(unbound "")
string(REGEX MATCHALL " GLOBAL +DEFAULT +UND [^\n]+" undefined "${dump}")
foreach(line IN LISTS undefined)
  string(REGEX REPLACE ".* UND " "" name "${line}")
  if(NOT name MATCHES "@" AND NOT name MATCHES "^(napi_|node_api_|uv_)")
    list(APPEND unbound "${name}")
  endif()
endforeach()
if(unbound)
  string(REPLACE ";" ", " unbound "${unbound}")
  message(FATAL_ERROR "${ADDON} leaves undefined ${unbound}; only Node-API and libuv come from node")
endif()

if(NOT dump MATCHES " napi_register_module_v1\n")
  message(FATAL_ERROR "${ADDON} does not export napi_register_module_v1")
endif()
