# bench/startup: Quibel's start to first paint against a bare web view. A binary, not a test.
get_property(bench_dist GLOBAL PROPERTY quibel_page_dist)
get_property(bench_dist_depends GLOBAL PROPERTY quibel_page_dist_depends)

add_library(quibel_bench_startup_hooks STATIC startup_hooks.cpp)
target_include_directories(quibel_bench_startup_hooks PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quibel_bench_startup_hooks PUBLIC quibel_base quibel_shell)
quibel_add_program(quibel_bench_program HOOKS quibel_bench_startup_hooks DIST ${bench_dist}
  DIST_DEPENDS ${bench_dist_depends})

add_executable(quibel_bench_baseline startup_baseline.cpp)
target_include_directories(quibel_bench_baseline PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quibel_bench_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)

add_executable(quibel_bench_startup startup.cpp)
set_target_properties(quibel_bench_startup PROPERTIES OUTPUT_NAME startup)
target_compile_definitions(quibel_bench_startup PRIVATE
  QUIBEL_BENCH_PROGRAM="$<TARGET_FILE:quibel_bench_program>"
  QUIBEL_BENCH_BASELINE="$<TARGET_FILE:quibel_bench_baseline>"
  QUIBEL_WITH_DISPLAY="${PROJECT_SOURCE_DIR}/tests/support/with-display")
add_dependencies(quibel_bench_startup quibel_bench_program quibel_bench_baseline)
