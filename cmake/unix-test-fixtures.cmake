# Test-only pieces of the Linux build, never part of the addon or the
# package: the LD_PRELOAD stand-in that gives ptys modem lines
# (test/linux/modem_lines_stand_in.c).
add_library(modem_lines_stand_in MODULE test/linux/modem_lines_stand_in.c)
target_link_libraries(modem_lines_stand_in PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(modem_lines_stand_in PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
