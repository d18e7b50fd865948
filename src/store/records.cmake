# Mail records (messages, contacts, folders) and their JSON forms.
add_library(quibel_store_records records.cpp)
target_link_libraries(quibel_store_records PUBLIC quibel_base nlohmann_json::nlohmann_json)
