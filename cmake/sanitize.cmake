# Sanitizer builds of the sim lane, chosen with -DTARNWICK_SANITIZE=address
# (AddressSanitizer with UndefinedBehaviorSanitizer) or =thread. Everything
# built after this point is instrumented: the addon, the stand-in, its control
# side and the unit tests. node itself is not, so its runtime is preloaded
# (scripts/sanitize.js).
set(TARNWICK_SANITIZE "" CACHE STRING "Sanitizers for the sim lane: address or thread")

if(TARNWICK_SANITIZE STREQUAL "")
  return()
endif()
if(NOT TARNWICK_PLATFORM STREQUAL "sim")
  message(FATAL_ERROR "TARNWICK_SANITIZE is for the sim lane only")
endif()

if(TARNWICK_SANITIZE STREQUAL "address")
  # A report of either kind ends the process, so no test can pass over one.
  set(TARNWICK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(TARNWICK_SANITIZE STREQUAL "thread")
  set(TARNWICK_SANITIZE_FLAGS -fsanitize=thread)
else()
  message(FATAL_ERROR "TARNWICK_SANITIZE must be address or thread, not ${TARNWICK_SANITIZE}")
endif()

add_compile_options(${TARNWICK_SANITIZE_FLAGS} -fno-omit-frame-pointer)
add_link_options(${TARNWICK_SANITIZE_FLAGS})
