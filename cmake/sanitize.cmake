# Sanitizer builds of the sim lane, chosen with -DTARNWICK_SANITIZE=address
# (AddressSanitizer with UndefinedBehaviorSanitizer) or =thread. The addon,
# the stand-in, its control side and the unit tests are all instrumented;
# node itself is not, so its runtime is preloaded (scripts/sanitize.js).
set(TARNWICK_SANITIZE "" CACHE STRING "Sanitizers for the sim lane: address or thread")

function(tarnwick_sanitize)
  if(TARNWICK_SANITIZE STREQUAL "")
    return()
  elseif(TARNWICK_SANITIZE STREQUAL "address")
    # A report of either kind ends the process, so no test can pass over one.
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  elseif(TARNWICK_SANITIZE STREQUAL "thread")
    set(flags -fsanitize=thread)
  else()
    message(FATAL_ERROR "TARNWICK_SANITIZE must be address or thread, not ${TARNWICK_SANITIZE}")
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${flags} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE ${flags})
  endforeach()
endfunction()
