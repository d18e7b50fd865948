quibel_add_test(runtime_test SOURCES runtime_test.cpp LIBS quibel_runtime)
target_include_directories(runtime_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
