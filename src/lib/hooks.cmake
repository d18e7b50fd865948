# The shell's two hooks: the setup step and the dispatcher with its command list.
add_library(quibel_lib_hooks setup_app.cpp invoke_handler.cpp command_list.cpp)
target_link_libraries(quibel_lib_hooks
  PUBLIC quibel_base
  PRIVATE quibel_commands quibel_store_app_state quibel_runtime quibel_text)
target_include_directories(quibel_lib_hooks PUBLIC ${PROJECT_SOURCE_DIR}/src)
