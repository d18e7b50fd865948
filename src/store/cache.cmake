# The mail cache's message and folder rows, on the connection cache_db opens.
add_library(quibel_store_cache
  cache_statement.cpp cache_contacts.cpp cache_messages.cpp cache_folders.cpp cache_reads.cpp
  cache_refresh.cpp)
target_link_libraries(quibel_store_cache PUBLIC quibel_base quibel_store_records PkgConfig::SQLITE3 PRIVATE quibel_text)
