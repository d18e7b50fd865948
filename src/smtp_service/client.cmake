# The SMTP submission client on the shared transport.
add_library(quibel_smtp_client client/smtp_client.cpp client/reply.cpp)
target_link_libraries(quibel_smtp_client PUBLIC quibel_platform_transport quibel_platform_vault quibel_base
  PRIVATE OpenSSL::Crypto)
target_include_directories(quibel_smtp_client PUBLIC ${PROJECT_SOURCE_DIR}/src)
