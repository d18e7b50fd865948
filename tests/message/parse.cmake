quibel_add_test(parse_test SOURCES parse_test.cpp header_fields_test.cpp inline_images_test.cpp
  header_decoding_test.cpp body_parts_test.cpp
  LIBS quibel_message_parse Threads::Threads)
target_compile_definitions(parse_test PRIVATE
  QUIBEL_MESSAGE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
quibel_use_test_locales(parse_test)
