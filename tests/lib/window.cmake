# The window under a window manager: its edges and corners, and the Maximize
# button's label, through the user's own pointer on the X server.
find_package(X11 REQUIRED)
quibel_add_test(window_tests SOURCES window_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::GLIB X11::X11 X11::Xtst X11::Xfixes
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-managed-display)
target_include_directories(window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(window_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(window_tests quibel)
