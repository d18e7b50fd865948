quibel_add_test(transport_test SOURCES transport_test.cpp
  LIBS quibel_platform_transport WRAPPER ${QUIBEL_TEST_SUPPORT}/with-dovecot)
target_include_directories(transport_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
