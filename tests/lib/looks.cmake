# Every main view of the real window in both themes, both densities and three
# window sizes, kept as pictures, with the layout facts that must hold in each.
quibel_add_test(looks_tests SOURCES looks_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop-and-mail SERIAL TIMEOUT 600)
target_include_directories(looks_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(looks_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_LOOKS="${CMAKE_BINARY_DIR}/test-results/looks")
add_dependencies(looks_tests quibel)
