# The real program under Xvfb: settings at start, restarts, and the page through WebKitWebDriver.
quibel_add_test(program_tests SOURCES program_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::GLIB
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
target_include_directories(program_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(program_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts")
add_dependencies(program_tests quibel)
