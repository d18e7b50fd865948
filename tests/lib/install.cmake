# `cmake --install` of this build into throw-away prefixes. Every install
# writes, and first removes, the build folder's list of installed files: the
# cases take turns.
quibel_add_test(install_test SOURCES install_test.cpp LOCK install_manifest)
target_include_directories(install_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(install_test PRIVATE
  QUIBEL_CMAKE="${CMAKE_COMMAND}"
  QUIBEL_BUILD_DIR="${CMAKE_BINARY_DIR}"
  QUIBEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(install_test quibel)
