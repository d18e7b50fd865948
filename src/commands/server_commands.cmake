# The commands that change mail or accounts (set_flag, move_message,
# delete_forever, save_account, delete_account) and the outgoing ones
# (test_imap, test_smtp, send_message).
add_library(quibel_commands_changes
  set_flag.cpp move_message.cpp delete_forever.cpp
  account_input.cpp save_account.cpp delete_account.cpp)
target_link_libraries(quibel_commands_changes
  PUBLIC quibel_commands_frame quibel_store_app_state
  PRIVATE quibel_commands_startup quibel_store_cache quibel_imap_jobs quibel_platform_vault
    quibel_message_outgoing quibel_text PkgConfig::GLIB)

add_library(quibel_commands_outgoing test_connection.cpp send_message.cpp)
target_link_libraries(quibel_commands_outgoing
  PUBLIC quibel_commands_frame
  PRIVATE quibel_imap_jobs quibel_smtp_service quibel_message_outgoing quibel_platform_vault)
