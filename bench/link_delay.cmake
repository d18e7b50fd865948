# Round trips a first refresh, a warm refresh and opening a message wait for,
# through a loopback proxy that delays each direction. Run by hand (about 15 s):
#   tests/support/with-dovecot build/bench/link_delay_bench
add_executable(link_delay_bench link_delay.cpp)
target_link_libraries(link_delay_bench PRIVATE quibel_imap_jobs quibel_platform_transport Threads::Threads)
