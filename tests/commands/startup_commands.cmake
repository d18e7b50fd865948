# The start-up, settings and cached-read commands, driven through quibel-cmd.
quibel_add_test(startup_commands_test
  SOURCES startup_commands_test.cpp cached_reads_test.cpp
  LIBS quibel_store_cache quibel_store_cache_db quibel_store_records nlohmann_json::nlohmann_json)
target_compile_definitions(startup_commands_test PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(startup_commands_test quibel-cmd)
target_include_directories(startup_commands_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)

quibel_add_test(startup_locks_test SOURCES startup_locks_test.cpp LIBS quibel_commands)
target_include_directories(startup_locks_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
