add_library(quibel_lib_hooks hooks_stub.cpp)
target_link_libraries(quibel_lib_hooks PUBLIC quibel_base)
target_include_directories(quibel_lib_hooks PUBLIC ${PROJECT_SOURCE_DIR}/src)
