# Tests that drive the real program in the real window, against the real mail
# servers, keyring and an HTTPS stand-in for the web. Each case runs alone.
function(quibel_add_road_test name source)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  quibel_add_test(${name} SOURCES ${source}
    LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads
    WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop-and-mail SERIAL TIMEOUT ${timeout})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
    QUIBEL_TEST_SCREENS="${CMAKE_BINARY_DIR}/test-results/screens")
  add_dependencies(${name} quibel)
endfunction()

# The user's whole road, from the wizard to reading, links, images and actions.
quibel_add_road_test(road_tests road_test.cpp)
# The message frame: what its clicks open and what it loads.
quibel_add_road_test(frame_road_tests frame_road_test.cpp)
# Where the keyboard focus goes when the control that held it goes away, and
# where the sidebar's tooltips are drawn.
quibel_add_road_test(focus_road_tests focus_road_test.cpp)
# The shortcut keys pressed through the display, inside the letter's frame too.
quibel_add_road_test(keys_road_tests keys_road_test.cpp)
# Minutes of brisk use with quiet spells between the bursts; about four
# minutes when the machine is idle.
quibel_add_road_test(soak_tests soak_test.cpp TIMEOUT 720)
# The window's accessible tree, read over the accessibility bus as a screen reader reads it.
quibel_add_road_test(access_road_tests access_road_test.cpp)
target_compile_definitions(access_road_tests PRIVATE QUIBEL_ATSPI_TREE="${QUIBEL_TEST_SUPPORT}/atspi-tree")
