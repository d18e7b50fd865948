quibel_add_test(app_state_test SOURCES app_state_test.cpp LIBS quibel_store_app_state)
target_include_directories(app_state_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
