# The commands, one file each (commands.h declares them all).
add_library(quibel_commands
  bootstrap.cpp remember_selection.cpp update_settings.cpp
  save_account.cpp delete_account.cpp test_imap.cpp test_smtp.cpp
  get_cached_folders.cpp get_cached_messages.cpp get_starred.cpp
  refresh.cpp load_older.cpp get_message.cpp get_attachment.cpp save_attachment.cpp
  set_flag.cpp move_message.cpp delete_forever.cpp send_message.cpp)
target_link_libraries(quibel_commands
  PUBLIC quibel_commands_frame quibel_commands_support quibel_store_app_state quibel_store_cache
  PRIVATE quibel_imap_jobs quibel_imap_load_older quibel_smtp_service quibel_message_parse
    quibel_message_outgoing quibel_platform_vault quibel_text PkgConfig::GLIB)
