# A warm INBOX refresh with 1,000,000 cached rows in other folders against one
# with an INBOX-only cache, through the dispatcher. Run:
#   tests/imap_service/with-dovecot-and-keyring build/bench/refresh_scale
add_executable(refresh_scale refresh_scale.cpp)
target_link_libraries(refresh_scale PRIVATE quibel_lib_hooks quibel_store_cache quibel_store_cache_db
  quibel_store_settings quibel_platform_vault nlohmann_json::nlohmann_json)
