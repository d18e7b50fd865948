# Building outgoing messages: checks, headers, MIME tree, envelope.
add_library(quibel_message_outgoing outgoing.cpp mime_body.cpp mailbox.cpp header_text.cpp mime_encoding.cpp)
target_link_libraries(quibel_message_outgoing PUBLIC quibel_base quibel_message_base64 PRIVATE quibel_text)
target_include_directories(quibel_message_outgoing PUBLIC ${PROJECT_SOURCE_DIR}/src)
