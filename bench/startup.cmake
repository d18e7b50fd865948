# bench/startup and bench/memory: the real program with an account and 400
# cached messages against a bare web view showing a copy of its page. Binaries, not tests.
get_property(bench_dist GLOBAL PROPERTY quibel_page_dist)
get_property(bench_dist_depends GLOBAL PROPERTY quibel_page_dist_depends)

# The real program's hooks and page, and a watch for the page's first painted rows.
add_library(quibel_bench_startup_observer OBJECT startup_observer.cpp)
target_include_directories(quibel_bench_startup_observer PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quibel_bench_startup_observer PUBLIC PkgConfig::GTK3 PkgConfig::WEBKIT)
quibel_add_program(quibel_bench_program HOOKS quibel_lib_hooks DIST ${bench_dist}
  DIST_DEPENDS ${bench_dist_depends})
# Linked directly, so that its objects (and their start-up code) are in the program.
target_link_libraries(quibel_bench_program PRIVATE quibel_bench_startup_observer)

add_executable(quibel_bench_baseline startup_baseline.cpp)
target_include_directories(quibel_bench_baseline PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quibel_bench_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
target_compile_definitions(quibel_bench_baseline PRIVATE QUIBEL_UI_DIST="${bench_dist}")

foreach(bench startup memory)
  add_executable(quibel_bench_${bench} startup.cpp)
  set_target_properties(quibel_bench_${bench} PROPERTIES OUTPUT_NAME ${bench})
  target_include_directories(quibel_bench_${bench} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quibel_bench_${bench} PRIVATE quibel_store_cache_db quibel_shell PkgConfig::SQLITE3)
  target_compile_definitions(quibel_bench_${bench} PRIVATE
    QUIBEL_BENCH_PROGRAM="$<TARGET_FILE:quibel_bench_program>"
    QUIBEL_BENCH_BASELINE="$<TARGET_FILE:quibel_bench_baseline>"
    QUIBEL_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/tests/support/with-display")
  add_dependencies(quibel_bench_${bench} quibel_bench_program quibel_bench_baseline)
endforeach()
target_compile_definitions(quibel_bench_memory PRIVATE QUIBEL_BENCH_MEMORY)
