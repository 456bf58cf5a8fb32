# cmake -DOBJDUMP=... -DDLL=... -DPROCESSOR=x86_64|aarch64 -P check-windows-dll.cmake
# OBJDUMP is binutils' objdump (x64) or llvm-objdump (arm64, which binutils
# does not read); both print "DLL Name: " for an import.
# Fails the build unless the addon DLL can be dropped into any Node.js on
# Windows: its direct imports are Windows' own DLLs only (no mingw runtime DLL,
# no node.exe), node.exe is reached through delay-loading, and the module entry
# is exported.
cmake_policy(VERSION 3.16)
set(system_dlls kernel32.dll msvcrt.dll advapi32.dll setupapi.dll ole32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# The machine the DLL is for, as each objdump names it: a binary of the
# wrong one would be shipped in another arch's prebuilds folder.
set(formats_x86_64 "pei-x86-64")
set(formats_aarch64 "coff-arm64|pei-aarch64-little")
if(NOT DEFINED formats_${PROCESSOR})
  message(FATAL_ERROR "check-windows-dll knows no processor \"${PROCESSOR}\"")
endif()
if(NOT dump MATCHES "file format (${formats_${PROCESSOR}})\n")
  string(REGEX MATCH "file format [^\n]*" found "${dump}")
  message(FATAL_ERROR "${DLL} is not a ${PROCESSOR} DLL (${found})")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
# Every addon imports KERNEL32 at least: no import at all means a dump this
# check cannot read, not a clean DLL.
if(NOT imports)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} lists no import; is it the objdump for this machine type?")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${DLL} imports ${name} directly; only Windows DLLs may be imported")
  endif()
endforeach()

# binutils lists an export as "[   0] name", llvm-objdump as "1   0x14a8  name".
if(NOT dump MATCHES "(\\]|0x[0-9a-f]+) +napi_register_module_v1\n")
  message(FATAL_ERROR "${DLL} does not export napi_register_module_v1")
endif()

# GNU ld leaves the delay-import directory entry empty, so objdump cannot list
# the delay imports; the DLL name that the delay descriptor points at must be
# in the image all the same.
file(STRINGS ${DLL} host_name REGEX "^node\\.exe$")
if(NOT host_name)
  message(FATAL_ERROR "${DLL} has no delay import of node.exe")
endif()
