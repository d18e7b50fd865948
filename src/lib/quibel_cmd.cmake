# quibel-cmd: the headless command driver for tests and benchmarks (not installed).
add_executable(quibel-cmd quibel_cmd.cpp)
target_link_libraries(quibel-cmd PRIVATE quibel_lib_hooks quibel_runtime quibel_text nlohmann_json::nlohmann_json)
