# The SMTP jobs: sending with the copy to Sent, and the connection test.
add_library(quibel_smtp_service transport_settings.cpp send_message.cpp sent_copy.cpp test_connection.cpp)
target_link_libraries(quibel_smtp_service PUBLIC quibel_smtp_client quibel_message_outgoing quibel_store_settings
  quibel_imap_jobs quibel_platform_transport quibel_base
  PRIVATE quibel_smtp_errors quibel_platform_vault quibel_text)
target_include_directories(quibel_smtp_service PUBLIC ${PROJECT_SOURCE_DIR}/src)
