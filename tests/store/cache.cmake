quibel_add_test(cache_test SOURCES cache_messages_test.cpp cache_folders_test.cpp
  cache_contacts_test.cpp cache_reads_test.cpp cache_refresh_test.cpp
  LIBS quibel_store_cache quibel_store_cache_db)
target_include_directories(cache_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
