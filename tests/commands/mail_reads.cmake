# refresh, load_older, get_message, get_attachment and save_attachment through
# quibel-cmd, against the test Dovecot and a throw-away keyring.
quibel_add_test(mail_reads_test
  SOURCES refresh_test.cpp open_message_test.cpp
  LIBS quibel_store_settings quibel_platform_vault quibel_imap_client nlohmann_json::nlohmann_json
  WRAPPER ${PROJECT_SOURCE_DIR}/tests/imap_service/with-dovecot-and-keyring)
target_compile_definitions(mail_reads_test PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(mail_reads_test quibel-cmd)
target_include_directories(mail_reads_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)

quibel_add_test(save_attachment_test SOURCES save_attachment_test.cpp
  LIBS quibel_commands_support nlohmann_json::nlohmann_json)
target_compile_definitions(save_attachment_test PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(save_attachment_test quibel-cmd)
target_include_directories(save_attachment_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
