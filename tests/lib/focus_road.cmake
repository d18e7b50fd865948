# Where the keyboard focus goes in the real window when the control that held
# it goes away, and where the sidebar's tooltips are drawn.
quibel_add_test(focus_road_tests SOURCES focus_road_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop-and-mail SERIAL)
target_include_directories(focus_road_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(focus_road_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_SCREENS="${CMAKE_BINARY_DIR}/test-results/screens")
add_dependencies(focus_road_tests quibel)
