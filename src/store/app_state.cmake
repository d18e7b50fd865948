# AppState: the shared settings document and cache connection behind their
# locks, and the lock that keeps one process per data folder.
add_library(quibel_store_app_state app_state.cpp profile_lock.cpp)
target_link_libraries(quibel_store_app_state PUBLIC quibel_store_settings quibel_store_cache_db)
