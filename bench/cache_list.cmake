# The cached message listing against the floor of its index reads (goal: 1 ms
# of CPU time; exit code 1 when missed); run by hand:
#   build/bench/cache_list_bench
add_executable(cache_list_bench cache_list.cpp)
target_link_libraries(cache_list_bench PRIVATE quibel_store_cache quibel_store_cache_db)
