# The real start-up (main, build_context, the shell) around probe hooks and the test page.
add_library(quibel_probe_hooks STATIC probe_hooks.cpp)
target_link_libraries(quibel_probe_hooks PUBLIC quibel_base quibel_shell PkgConfig::GTK3 Threads::Threads)
quibel_add_program(quibel_probe HOOKS quibel_probe_hooks DIST ${PROJECT_SOURCE_DIR}/tests/platform/shell/fixture_dist)

quibel_add_test(startup_tests SOURCES startup_test.cpp LIBS nlohmann_json::nlohmann_json
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
target_include_directories(startup_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(startup_tests PRIVATE QUIBEL_PROBE_PROGRAM="$<TARGET_FILE:quibel_probe>"
  QUIBEL_ATSPI_TREE="${QUIBEL_TEST_SUPPORT}/atspi-tree")
add_dependencies(startup_tests quibel_probe)
quibel_use_test_locales(startup_tests)

quibel_add_test(webdriver_tests SOURCES webdriver_test.cpp LIBS nlohmann_json::nlohmann_json
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
target_compile_definitions(webdriver_tests PRIVATE QUIBEL_PROBE_PROGRAM="$<TARGET_FILE:quibel_probe>")
add_dependencies(webdriver_tests quibel_probe)
