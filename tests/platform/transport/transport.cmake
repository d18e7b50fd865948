quibel_add_test(transport_test SOURCES transport_test.cpp tls_resume_test.cpp
  LIBS quibel_platform_transport WRAPPER ${QUIBEL_TEST_SUPPORT}/with-dovecot)
target_include_directories(transport_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
quibel_add_test(tls_names_test SOURCES tls_names_test.cpp LIBS quibel_platform_transport)
target_include_directories(tls_names_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
