# The POSIX binding, and the pieces of it that only Linux has (files ending
# in _linux): a darwin binding would add its own beside the shared ones.
list(APPEND TARNWICK_SOURCES
  src/unix/comm_error.cc
  src/unix/open_ports.cc
  src/unix/port_baton.cc
  src/unix/request.cc
  src/unix/serve.cc
  src/unix/line_settings_unix.cc
  src/unix/baud.cc
  src/unix/open.cc
  src/unix/close.cc
  src/unix/thread_ports.cc
  src/unix/read.cc
  src/unix/write.cc
  src/unix/thread_request.cc
  src/unix/drain.cc
  src/unix/flush.cc
  src/unix/update.cc
  src/unix/baud_rate.cc
  src/unix/control_lines.cc
)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND TARNWICK_SOURCES
    src/unix/poller_linux.cc
    src/unix/custom_baud_linux.cc
    src/unix/list_linux.cc
    src/unix/sysfs_scan_linux.cc
    src/unix/glibc_floor_linux.cc
    src/unix/wait_lines_linux.cc
  )
  # The module entry gives JavaScript the wait for the modem lines too.
  set_source_files_properties(src/addon/module.cc PROPERTIES
    COMPILE_DEFINITIONS TARNWICK_WAIT_LINES)
else()
  message(FATAL_ERROR "the POSIX binding is built for Linux only so far")
endif()
