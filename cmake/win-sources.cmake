# The Windows binding: built with the Windows SDK, mingw-w64, or winsim.
list(APPEND TARNWICK_SOURCES
  src/win/comm_error.cc
  src/win/layout.cc
  src/win/port/open.cc
  src/win/port/comm_settings.cc
  src/win/port/close.cc
  src/win/port/thread_ports.cc
  src/win/port/open_ports.cc
  src/win/port/flush.cc
  src/win/port/drain.cc
  src/win/port/update.cc
  src/win/port/control_lines.cc
  src/win/port/baud_rate.cc
  src/win/io/io_request.cc
  src/win/io/write.cc
  src/win/io/read.cc
  src/win/list/list.cc
  src/win/list/device_info.cc
  src/win/list/registry_key.cc
  src/win/list/serial_number.cc
  src/win/list/usb_id.cc
  src/win/list/wide_text.cc
)
