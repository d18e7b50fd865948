# The message actions, account commands, connection tests and sending, driven
# through quibel-cmd against the test Dovecot, the test SMTP server and a
# throw-away keyring; the account rules on their own.
quibel_add_test(account_rules_test SOURCES account_rules_test.cpp LIBS quibel_commands_support)

set(quibel_server_command_libs quibel_store_cache quibel_store_cache_db quibel_store_records
  quibel_platform_vault nlohmann_json::nlohmann_json)

quibel_add_test(message_actions_test SOURCES message_actions_test.cpp
  LIBS ${quibel_server_command_libs}
  WRAPPER ${PROJECT_SOURCE_DIR}/tests/imap_service/with-dovecot-and-keyring)
quibel_add_test(account_commands_test SOURCES account_commands_test.cpp
  LIBS ${quibel_server_command_libs} PkgConfig::LIBSECRET
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-keyring)
quibel_add_test(outgoing_commands_test SOURCES outgoing_commands_test.cpp
  LIBS ${quibel_server_command_libs} quibel_imap_jobs quibel_message_outgoing
  WRAPPER ${CMAKE_CURRENT_LIST_DIR}/with-mail-servers)

foreach(test IN ITEMS message_actions_test account_commands_test outgoing_commands_test)
  target_compile_definitions(${test} PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
  add_dependencies(${test} quibel-cmd)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
endforeach()
target_include_directories(account_rules_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_include_directories(outgoing_commands_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)

# Server bytes that are not UTF-8, from a scripted server, with a throw-away keyring.
quibel_add_test(server_bytes_test SOURCES server_bytes_test.cpp
  LIBS ${quibel_server_command_libs} WRAPPER ${QUIBEL_TEST_SUPPORT}/with-keyring)
target_compile_definitions(server_bytes_test PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(server_bytes_test quibel-cmd)
target_include_directories(server_bytes_test PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src
  ${QUIBEL_TEST_SUPPORT}/cpp)

# A keyring that does not answer holds up only the command that needs it.
quibel_add_test(keyring_wait_test SOURCES keyring_wait_test.cpp
  LIBS quibel_lib_hooks nlohmann_json::nlohmann_json WRAPPER ${QUIBEL_TEST_SUPPORT}/with-keyring)
target_include_directories(keyring_wait_test PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
