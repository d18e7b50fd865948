# The start-up and settings commands and the cached reads, with BootstrapPayload.
add_library(quibel_commands_startup
  bootstrap_payload.cpp bootstrap.cpp remember_selection.cpp update_settings.cpp
  get_cached_folders.cpp get_cached_messages.cpp get_starred.cpp)
target_link_libraries(quibel_commands_startup
  PUBLIC quibel_commands_frame quibel_store_app_state quibel_store_cache)
