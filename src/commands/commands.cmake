# The commands: every .cpp file of this folder is one (commands.h declares them
# all); what they share is in support/.
file(GLOB command_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_library(quibel_commands ${command_sources})
target_link_libraries(quibel_commands
  PUBLIC quibel_commands_frame quibel_commands_support quibel_store_app_state quibel_store_cache
  PRIVATE quibel_imap_jobs quibel_imap_load_older quibel_smtp_service quibel_message_parse
    quibel_message_outgoing quibel_platform_vault quibel_text PkgConfig::GLIB)
