quibel_add_test(setup_app_test SOURCES setup_app_test.cpp
  LIBS quibel_lib_hooks quibel_store_app_state)
target_include_directories(setup_app_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)

quibel_add_test(quibel_cmd_test SOURCES quibel_cmd_test.cpp LIBS nlohmann_json::nlohmann_json)
target_include_directories(quibel_cmd_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(quibel_cmd_test PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(quibel_cmd_test quibel-cmd)

quibel_add_test(dispatch_test SOURCES dispatch_test.cpp LIBS quibel_lib_hooks quibel_runtime)
