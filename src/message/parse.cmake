# Raw message parsing on GMime, with our own body classification, HTML-to-text
# conversion (libxml2) and date check.
add_library(quibel_message_parse
  parse.cpp header_fields.cpp mime_access.cpp body_parts.cpp body_texts.cpp attached_message.cpp
  html_text.cpp inline_images.cpp charsets.cpp header_decoding.cpp)
target_link_libraries(quibel_message_parse
  PUBLIC quibel_store_records quibel_message_base64 quibel_base nlohmann_json::nlohmann_json
  PRIVATE quibel_text PkgConfig::GMIME PkgConfig::GLIB PkgConfig::LIBXML2)
