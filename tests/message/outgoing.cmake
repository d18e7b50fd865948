quibel_add_test(message_outgoing_test
  SOURCES outgoing_test.cpp outgoing_structure_test.cpp
  LIBS quibel_message_outgoing quibel_text PkgConfig::GMIME)
target_include_directories(message_outgoing_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
