# The user's whole road through the real program in the real window, against
# the real mail servers, keyring and an HTTPS stand-in for the web.
quibel_add_test(road_tests SOURCES road_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop-and-mail SERIAL)
target_include_directories(road_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(road_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_SCREENS="${CMAKE_BINARY_DIR}/test-results/screens")
add_dependencies(road_tests quibel)

# The message frame in the real window: what its clicks open and what it loads.
quibel_add_test(frame_road_tests SOURCES frame_road_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop-and-mail SERIAL)
target_include_directories(frame_road_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(frame_road_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_SCREENS="${CMAKE_BINARY_DIR}/test-results/screens")
add_dependencies(frame_road_tests quibel)
