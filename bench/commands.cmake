# The command frame's cost over what each command wraps, in-process through the
# dispatcher; run by hand:
#   tests/imap_service/with-dovecot-and-keyring build/bench/commands_bench
add_executable(commands_bench commands.cpp)
target_link_libraries(commands_bench PRIVATE quibel_lib_hooks quibel_imap_jobs quibel_store_cache
  quibel_store_cache_db quibel_store_settings quibel_platform_vault nlohmann_json::nlohmann_json)
