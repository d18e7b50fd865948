quibel_add_test(frame_test SOURCES frame_test.cpp LIBS quibel_commands_frame)
target_include_directories(frame_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
