# The strict JSON reader and record decoder, and the settings document on top.
add_library(quibel_store_json json_reader.cpp json_record.cpp)
target_link_libraries(quibel_store_json PUBLIC quibel_base quibel_text)

add_library(quibel_store_settings settings.cpp)
target_link_libraries(quibel_store_settings PUBLIC quibel_store_json nlohmann_json::nlohmann_json)
