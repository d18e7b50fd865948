# The command table against itself and against the page's command names,
# read from the source tree.
quibel_add_test(command_list_test SOURCES command_list_test.cpp LIBS quibel_lib_hooks)
target_compile_definitions(command_list_test PRIVATE QUIBEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
