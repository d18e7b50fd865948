# Pure tests of the asset lookup, the key, the opener's rule and the window's edges.
quibel_add_test(shell_unit_tests SOURCES assets_test.cpp bridge_key_test.cpp edges_test.cpp painting_test.cpp recovery_test.cpp
  LIBS quibel_shell PkgConfig::BROTLI OpenSSL::Crypto)
quibel_embed_assets(shell_unit_tests ${CMAKE_CURRENT_SOURCE_DIR}/fixture_dist)
target_compile_definitions(shell_unit_tests PRIVATE QUIBEL_FIXTURE_DIST="${CMAKE_CURRENT_SOURCE_DIR}/fixture_dist")
quibel_use_test_locales(shell_unit_tests)

# The real web view under Xvfb, in this process, with the fixture page and a test handler.
quibel_add_test(shell_view_tests SOURCES view_test.cpp LIBS quibel_shell nlohmann_json::nlohmann_json
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
quibel_embed_assets(shell_view_tests ${CMAKE_CURRENT_SOURCE_DIR}/fixture_dist)
