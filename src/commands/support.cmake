# What the commands share besides the frame: argument records, the account
# form's rules, BootstrapPayload, loading a whole message, the connection
# check and the attachment file writer.
add_library(quibel_commands_support
  support/account_input.cpp support/bootstrap_payload.cpp support/load_full_message.cpp
  support/connection_test.cpp support/attachment_file.cpp)
target_link_libraries(quibel_commands_support
  PUBLIC quibel_commands_frame quibel_store_app_state quibel_store_cache
  PRIVATE quibel_imap_jobs quibel_message_parse quibel_message_outgoing quibel_platform_vault quibel_text PkgConfig::GLIB)
