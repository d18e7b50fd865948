add_library(quibel_platform_transport connection.cpp sessions.cpp tls.cpp trusted_roots.cpp)
target_link_libraries(quibel_platform_transport PUBLIC quibel_base OpenSSL::SSL OpenSSL::Crypto)
target_include_directories(quibel_platform_transport PUBLIC ${PROJECT_SOURCE_DIR}/src)
