# Cross build of the arm64 Windows addon with clang-14 and lld-14 over the
# aarch64 mingw-w64 runtime that scripts/arm64/windows-runtime.sh builds
# (Debian has none). TARNWICK_ARM64_RUNTIME names that runtime's folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

get_filename_component(TARNWICK_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(TARNWICK_ARM64_RUNTIME ${TARNWICK_ROOT}/build/arm64/windows-runtime
  CACHE PATH "aarch64 Windows runtime built by scripts/arm64/windows-runtime.sh")
# CMake's compiler checks configure projects of their own: pass it on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNWICK_ARM64_RUNTIME)
if(NOT EXISTS ${TARNWICK_ARM64_RUNTIME}/bin/aarch64-w64-mingw32-clang)
  message(FATAL_ERROR "no aarch64 Windows runtime in ${TARNWICK_ARM64_RUNTIME}: "
    "node scripts/build.js win32-arm64 builds it")
endif()

set(TARNWICK_MINGW ${TARNWICK_ARM64_RUNTIME}/bin/aarch64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNWICK_MINGW}-clang)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW}-clang++)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW}-rc)
set(CMAKE_AR ${TARNWICK_MINGW}-ar)
set(CMAKE_RANLIB ${TARNWICK_MINGW}-ranlib)
set(CMAKE_DLLTOOL ${TARNWICK_MINGW}-dlltool)
set(CMAKE_OBJDUMP ${TARNWICK_MINGW}-objdump)

# As in the x64 build: the runtime's sysroot and our npm dependencies only,
# never the host's headers or libraries.
set(CMAKE_FIND_ROOT_PATH ${TARNWICK_ARM64_RUNTIME}/sysroot ${TARNWICK_ROOT}/node_modules)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
