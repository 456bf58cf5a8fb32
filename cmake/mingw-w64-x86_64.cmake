# Cross build of the 64-bit Windows addon with Debian's mingw-w64 (the "posix"
# thread model, whose libstdc++ has std::thread on top of winpthread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNWICK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNWICK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW}-windres)
set(CMAKE_DLLTOOL ${TARNWICK_MINGW}-dlltool)
set(CMAKE_OBJDUMP ${TARNWICK_MINGW}-objdump)

# Libraries and headers come from the mingw-w64 tree and the addon's own npm
# dependencies only; the host's /usr/include and /usr/lib must never leak into
# a Windows binary. Paths inside a root are searched as they are.
get_filename_component(TARNWICK_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW} ${TARNWICK_ROOT}/node_modules)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
