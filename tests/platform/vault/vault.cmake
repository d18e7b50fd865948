# The vault against a throw-away gnome-keyring, and against no Secret Service at all.
quibel_add_test(vault_tests SOURCES vault_test.cpp
  LIBS quibel_platform_vault PkgConfig::LIBSECRET WRAPPER ${QUIBEL_TEST_SUPPORT}/with-keyring)
# Locking the keyring cannot be undone without a prompt, so these run on a keyring of their own.
quibel_add_test(vault_locked_tests SOURCES vault_locked_test.cpp
  LIBS quibel_platform_vault PkgConfig::LIBSECRET WRAPPER ${QUIBEL_TEST_SUPPORT}/with-keyring)
quibel_add_test(vault_unreachable_tests SOURCES vault_unreachable_test.cpp LIBS quibel_platform_vault)
quibel_add_test(secret_string_tests SOURCES secret_string_test.cpp LIBS quibel_platform_vault)
# The keyring wrapper itself, run without one around it.
quibel_add_test(keyring_wrapper_tests SOURCES keyring_wrapper_test.cpp)
target_include_directories(keyring_wrapper_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(keyring_wrapper_tests PRIVATE QUIBEL_WITH_KEYRING="${QUIBEL_TEST_SUPPORT}/with-keyring")
