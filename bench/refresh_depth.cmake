# A refresh with 100, 5,000 and 20,000 rows loaded in the list, through the
# dispatcher: sign-ins, commands and time as a ratio to the 100-row case. Run:
#   tests/imap_service/with-dovecot-and-keyring build/bench/refresh_depth [--load-older]
add_executable(refresh_depth refresh_depth.cpp)
target_link_libraries(refresh_depth PRIVATE quibel_lib_hooks quibel_store_cache quibel_store_cache_db
  quibel_store_settings quibel_platform_vault quibel_imap_client nlohmann_json::nlohmann_json)
