# refresh, load_older, get_message, get_attachment and save_attachment, with
# load_full_message that the two readers share.
add_library(quibel_commands_mail_reads
  refresh.cpp load_older.cpp load_full_message.cpp get_message.cpp get_attachment.cpp
  save_attachment.cpp)
target_link_libraries(quibel_commands_mail_reads
  PUBLIC quibel_commands_frame quibel_store_app_state quibel_store_cache
  PRIVATE quibel_imap_jobs quibel_imap_load_older quibel_message_parse quibel_message_outgoing quibel_text)
