add_library(quibel_imap_client client/imap_client.cpp client/commands.cpp client/response.cpp
  client/quoting.cpp client/syntax.cpp)
target_link_libraries(quibel_imap_client PUBLIC quibel_platform_transport quibel_base PRIVATE quibel_text)
target_include_directories(quibel_imap_client PUBLIC ${PROJECT_SOURCE_DIR}/src)
