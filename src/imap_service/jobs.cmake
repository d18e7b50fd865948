# The IMAP jobs: session frame, folders, page fetch, message jobs, refresh, test.
add_library(quibel_imap_jobs connect_imap.cpp folder_list.cpp modified_utf7.cpp
  fetch_folder_page.cpp page_uids.cpp loaded_check.cpp internal_date.cpp message_summaries.cpp move_message.cpp delete_forever.cpp
  set_flag.cpp fetch_raw_message.cpp refresh.cpp test_connection.cpp)
target_link_libraries(quibel_imap_jobs PUBLIC quibel_imap_client quibel_imap_errors quibel_store_records quibel_store_settings quibel_message_parse
  quibel_platform_vault quibel_base PRIVATE quibel_text)
