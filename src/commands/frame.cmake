# The command frame shared by every command.
add_library(quibel_commands_frame frame.cpp arguments.cpp)
target_link_libraries(quibel_commands_frame PUBLIC quibel_store_app_state quibel_runtime PRIVATE quibel_store_records)
