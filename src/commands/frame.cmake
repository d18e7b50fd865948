# The command frame that every command runs through (support/frame.h).
add_library(quibel_commands_frame support/frame.cpp support/arguments.cpp)
target_link_libraries(quibel_commands_frame PUBLIC quibel_store_app_state quibel_runtime PRIVATE quibel_store_records)
