# bench/web_memory: the real program in the real window through 20 minutes of
# brisk folder switches against Dovecot, opening plain notes and HTML letters in
# turn, and the memory of its whole process tree after minute 8; beside it, in
# the same run and its own display, the same drive with CPU painting forced as
# the baseline (goal for the user's program: 1 MiB a minute at 47 opens a
# minute; exit code 1 when missed, 2 when a drive failed).
# It clicks through the X server's test extension, hence X11 and Xtst; a failed open
# leaves a picture of the window in the temporary folder.
# Not a test; run by hand: build/bench/web_memory [minutes] [first minute] [opens a minute]
add_executable(quibel_bench_web_memory web_memory.cpp)
set_target_properties(quibel_bench_web_memory PROPERTIES OUTPUT_NAME web_memory)
target_include_directories(quibel_bench_web_memory PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/tests/lib)
find_package(X11 REQUIRED)
target_link_libraries(quibel_bench_web_memory PRIVATE GTest::gtest PkgConfig::GLIB nlohmann_json::nlohmann_json Threads::Threads
  X11::X11 X11::Xtst)
target_compile_definitions(quibel_bench_web_memory PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_WITH_DESKTOP="${PROJECT_SOURCE_DIR}/tests/lib/with-desktop-and-mail")
add_dependencies(quibel_bench_web_memory quibel)
