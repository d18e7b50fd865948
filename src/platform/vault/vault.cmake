# Account passwords in the Secret Service, one item per account.
add_library(quibel_platform_vault vault.cpp secret_service.cpp secret_string.cpp)
target_link_libraries(quibel_platform_vault PUBLIC quibel_base PRIVATE quibel_text PkgConfig::LIBSECRET PkgConfig::GLIB)
