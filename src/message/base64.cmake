# Base64 shared by message parsing, message building and the attachment commands.
add_library(quibel_message_base64 base64.cpp)
target_include_directories(quibel_message_base64 PUBLIC ${PROJECT_SOURCE_DIR}/src)
