# The WebKitGTK shell: window, asset scheme, keyed bridge and services.
add_library(quibel_shell
  app.cpp assets.cpp bridge.cpp bridge_key.cpp dialog.cpp edges.cpp main_loop.cpp navigation.cpp opener.cpp page_keys.cpp painting.cpp recovery.cpp stop_dialog.cpp
  scheme.cpp services.cpp window_service.cpp)
target_include_directories(quibel_shell PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quibel_shell
  PUBLIC quibel_base PkgConfig::GTK3 PkgConfig::WEBKIT
  PRIVATE quibel_text quibel_runtime PkgConfig::EGL PkgConfig::GLIB PkgConfig::BROTLI nlohmann_json::nlohmann_json Threads::Threads)
