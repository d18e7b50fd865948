# Minutes of brisk use of the real program in the real window, with quiet
# spells between the bursts; about four minutes when the machine is idle.
quibel_add_test(soak_tests SOURCES soak_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::GLIB Threads::Threads
  WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/with-desktop-and-mail SERIAL TIMEOUT 720)
target_include_directories(soak_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(soak_tests PRIVATE QUIBEL_PROGRAM="$<TARGET_FILE:quibel>")
add_dependencies(soak_tests quibel)
