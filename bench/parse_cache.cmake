# Parse throughput over a generated corpus against a bare GMime parse of the
# same bytes in the same run (goal: 0.6; exit code 1 when missed); run by
# hand: build/bench/parse_bench (the cache listing half is cache_list.cmake).
add_executable(parse_bench parse_cache.cpp)
target_link_libraries(parse_bench PRIVATE quibel_message_parse PkgConfig::GMIME)
