quibel_add_test(cache_db_test SOURCES cache_db_test.cpp LIBS quibel_store_cache_db)
target_include_directories(cache_db_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
