# Decoding a command's argument record against a plain JSON parse of the same
# text; run by hand: build/bench/argument_decode_bench
add_executable(argument_decode_bench argument_decode.cpp)
target_link_libraries(argument_decode_bench PRIVATE quibel_commands_frame nlohmann_json::nlohmann_json)
