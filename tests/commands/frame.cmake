quibel_add_test(frame_test SOURCES frame_test.cpp LIBS quibel_commands_frame)
