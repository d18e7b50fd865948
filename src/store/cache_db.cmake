# The cache connection: opening "mail.db" and its schema.
add_library(quibel_store_cache_db cache_db.cpp)
target_link_libraries(quibel_store_cache_db PUBLIC quibel_base PkgConfig::SQLITE3)
