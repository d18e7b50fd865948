quibel_add_test(message_outgoing_test
  SOURCES outgoing_test.cpp outgoing_structure_test.cpp recipient_table_test.cpp encoded_words_test.cpp
  LIBS quibel_message_outgoing quibel_text PkgConfig::GMIME nlohmann_json::nlohmann_json)
target_include_directories(message_outgoing_test PRIVATE ${QUIBEL_TEST_SUPPORT}/cpp)
target_compile_definitions(message_outgoing_test PRIVATE
  QUIBEL_MESSAGE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
