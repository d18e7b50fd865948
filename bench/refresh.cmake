# Refresh of a 100-message page with 45 bodies from a 10,000-message folder over
# TLS, against the same commands sent over one TLS connection that only reads
# the answers. Run: tests/support/with-dovecot build/bench/refresh_bench
add_executable(refresh_bench refresh.cpp)
target_link_libraries(refresh_bench PRIVATE quibel_imap_jobs quibel_platform_transport)
