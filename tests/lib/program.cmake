# The real program under Xvfb: settings at start, restarts, and the page through WebKitWebDriver.
quibel_add_test(program_tests SOURCES program_test.cpp
  LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::GLIB
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
target_include_directories(program_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(program_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
  QUIBEL_TEST_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts"
  QUIBEL_ATSPI_TREE="${QUIBEL_TEST_SUPPORT}/atspi-tree")
add_dependencies(program_tests quibel)
# The real program in its window under a window manager, driven through the X server
# (or under another desktop: a wrapper given after the source).
find_package(X11 REQUIRED)
function(quibel_add_window_test name source)
  set(wrapper ${QUIBEL_TEST_SUPPORT}/with-managed-display)
  if(ARGC GREATER 2)
    set(wrapper ${ARGV2})
  endif()
  quibel_add_test(${name} SOURCES ${source}
    LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3 PkgConfig::GLIB X11::X11 X11::Xtst X11::Xfixes
    WRAPPER ${wrapper})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    QUIBEL_PROGRAM="$<TARGET_FILE:quibel>"
    QUIBEL_TEST_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts")
  add_dependencies(${name} quibel)
endfunction()

# The page's web process killed and crashing, and how the program paints.
quibel_add_window_test(page_process_tests page_process_test.cpp)
# It makes the cache with the command driver before the window starts.
target_compile_definitions(page_process_tests PRIVATE QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>")
add_dependencies(page_process_tests quibel-cmd)
# Its edges and corners, and the Maximize button's label, through the user's own pointer.
quibel_add_window_test(window_tests window_test.cpp)
# The same window as a Wayland client of weston, whose pointer the test drives through the X server it runs in.
quibel_add_window_test(wayland_window_tests wayland_window_test.cpp ${QUIBEL_TEST_SUPPORT}/with-weston)
# Two starts on one data folder: one window, the later start hands over and ends; on X and under weston.
quibel_add_window_test(hand_over_tests hand_over_test.cpp)
quibel_add_window_test(wayland_hand_over_tests hand_over_test.cpp ${QUIBEL_TEST_SUPPORT}/with-weston)
target_compile_definitions(wayland_hand_over_tests PRIVATE QUIBEL_HAND_OVER_SUITE=WaylandHandOverTest)
# Starts on a full 1 KiB-block ext4 in a loop-mounted file (root only; skipped otherwise).
# The program's stop there shows its dialog, read and closed as in program_tests.
quibel_add_test(full_disk_tests SOURCES full_disk_test.cpp LIBS nlohmann_json::nlohmann_json PkgConfig::SQLITE3
  WRAPPER ${QUIBEL_TEST_SUPPORT}/with-display)
target_include_directories(full_disk_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(full_disk_tests PRIVATE
  QUIBEL_PROGRAM="$<TARGET_FILE:quibel>" QUIBEL_CMD="$<TARGET_FILE:quibel-cmd>"
  QUIBEL_ATSPI_TREE="${QUIBEL_TEST_SUPPORT}/atspi-tree")
add_dependencies(full_disk_tests quibel quibel-cmd)
