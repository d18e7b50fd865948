quibel_add_test(runtime_test SOURCES runtime_test.cpp LIBS quibel_runtime)
