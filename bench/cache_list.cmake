# The cached message listing against bare reads of the same rows; run by hand:
#   build/bench/cache_list_bench
add_executable(cache_list_bench cache_list.cpp)
target_link_libraries(cache_list_bench PRIVATE quibel_store_cache quibel_store_cache_db)
