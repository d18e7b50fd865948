quibel_add_test(settings_test SOURCES settings_test.cpp LIBS quibel_store_settings)
target_include_directories(settings_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
