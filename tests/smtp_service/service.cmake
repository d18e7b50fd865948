quibel_add_test(smtp_faults_test SOURCES smtp_faults_test.cpp LIBS quibel_smtp_service)
target_include_directories(smtp_faults_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${QUIBEL_TEST_SUPPORT}/cpp)
quibel_add_test(smtp_server_test SOURCES smtp_server_test.cpp
  LIBS quibel_smtp_service quibel_message_parse PkgConfig::GMIME nlohmann_json::nlohmann_json
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-smtp)
target_include_directories(smtp_server_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${QUIBEL_TEST_SUPPORT}/cpp)
target_compile_definitions(smtp_server_test PRIVATE
  QUIBEL_READ_ATTACHMENT_PY="${CMAKE_CURRENT_SOURCE_DIR}/read_attachment.py")
quibel_add_test(sent_copy_test SOURCES sent_copy_test.cpp LIBS quibel_smtp_service
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-smtp-and-dovecot)
quibel_add_test(send_with_vault_test SOURCES send_with_vault_test.cpp
  LIBS quibel_smtp_service quibel_platform_vault
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-smtp-and-keyring)
quibel_add_test(smtp_hostile_test SOURCES smtp_hostile_test.cpp LIBS quibel_smtp_service)
target_include_directories(smtp_hostile_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${QUIBEL_TEST_SUPPORT}/cpp)
