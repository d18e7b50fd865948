# The real program under Xvfb: settings at start, restarts, and the page through WebKitWebDriver.
quibel_add_test(program_tests SOURCES program_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::GLIB
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
target_include_directories(program_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(program_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(program_tests quibel)
# The page's web process killed and crashing, and how the program paints, in the
# real window under a window manager.
find_package(X11 REQUIRED)
quibel_add_test(page_process_tests SOURCES page_process_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::GLIB X11::X11 X11::Xtst
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-managed-display)
target_include_directories(page_process_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(page_process_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(page_process_tests quibel)
