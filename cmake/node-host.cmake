# tarnwick_bind_to_host(target): makes a Windows addon take Node-API and the
# few libuv functions it uses from the executable that loads it. They are
# imported from "node.exe" and bound by delay-loading on first use; the hook in
# src/win/host_binding.cc answers that load with the process's main module, so
# the addon works inside a node.exe of any file name.

# The libuv functions the data-transfer engines call; node.exe exports them.
set(TARNWICK_HOST_UV_EXPORTS uv_default_loop uv_async_init uv_async_send uv_close)

function(tarnwick_bind_to_host target)
  if(MSVC)
    # cmake-js hands us node.lib for the host's exports.
    target_link_libraries(${target} PRIVATE ${CMAKE_JS_LIB} delayimp)
    target_link_options(${target} PRIVATE /DELAYLOAD:node.exe)
    return()
  endif()

  # One delay-import library serves every addon of the build: two rules
  # making the same file would race in a parallel build. GNU dlltool writes
  # the delay-load thunks itself; llvm-dlltool (the clang build) has no such
  # output, so it makes a plain import library and lld delay-loads it.
  set(delay_lib ${CMAKE_CURRENT_BINARY_DIR}/libnode_host_delay.a)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      message(FATAL_ERROR "the clang build of the addon knows aarch64 only, not ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(dlltool_args -m arm64 -d node_host.def -D node.exe -l libnode_host_delay.a)
  else()
    set(dlltool_args --input-def node_host.def --dllname node.exe --output-delaylib libnode_host_delay.a)
  endif()
  if(NOT TARGET node_host_delay)
    # node_api.def lists js_native_api's names as well; libuv's four are ours.
    set(api_def ${NODE_API_HEADERS_DIR}/../def/node_api.def)
    if(NOT EXISTS ${api_def})
      message(FATAL_ERROR "Node-API export list not found: ${api_def}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${api_def})
    file(STRINGS ${api_def} api_lines)
    list(FILTER api_lines INCLUDE REGEX "^[ \t]*napi_")
    list(APPEND api_lines ${TARNWICK_HOST_UV_EXPORTS})
    list(JOIN api_lines "\n" exports)
    set(host_def ${CMAKE_CURRENT_BINARY_DIR}/node_host.def)
    # Written through a copy so that an unchanged list does not relink.
    file(WRITE ${host_def}.new "LIBRARY node.exe\nEXPORTS\n${exports}\n")
    configure_file(${host_def}.new ${host_def} COPYONLY)

    # Run where it writes: dlltool names its symbols after the output path.
    add_custom_command(OUTPUT ${delay_lib}
      COMMAND ${CMAKE_DLLTOOL} ${dlltool_args}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DEPENDS ${host_def}
      COMMENT "Delay-import library for node.exe"
      VERBATIM)
    add_custom_target(node_host_delay DEPENDS ${delay_lib})
  endif()
  add_dependencies(${target} node_host_delay)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(${target} PRIVATE -Wl,--delayload=node.exe)
  endif()

  # Static runtime: the .node file must load with nothing but Windows' own DLLs
  # beside it. The delay helper itself comes from libmingwex.
  target_link_libraries(${target} PRIVATE ${delay_lib}
    setupapi advapi32 ole32 kernel32)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)

  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:${target}>
      -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check-windows-dll.cmake
    VERBATIM)
endfunction()
