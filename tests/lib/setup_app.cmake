quibel_add_test(setup_app_test SOURCES setup_app_test.cpp
  LIBS quibel_lib_hooks quibel_store_app_state)

quibel_add_test(quibel_cmd_test SOURCES quibel_cmd_test.cpp LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(quibel_cmd_test PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(quibel_cmd_test quibel-cmd)
