# The `quibel` program: start-up, the fixed context, the page and the icon.
# quibel_add_program(<name> HOOKS <library> DIST <folder> [DIST_DEPENDS <files>...])
# lets tests build the same start-up around their own hooks and page.
function(quibel_add_program name)
  cmake_parse_arguments(ARG "" "HOOKS;DIST" "DIST_DEPENDS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/lib/main.cpp ${PROJECT_SOURCE_DIR}/src/lib/context.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_HOOKS} quibel_shell)
  quibel_embed_assets(${name} ${ARG_DIST} DEPENDS ${ARG_DIST_DEPENDS})
  quibel_embed_assets(${name} ${PROJECT_SOURCE_DIR}/icons FUNCTION quibel::embedded_icons)
endfunction()

set(QUIBEL_UI_DIST "${PROJECT_SOURCE_DIR}/ui/dist" CACHE PATH "The page's build output that the program embeds")
set(quibel_ui ${PROJECT_SOURCE_DIR}/ui)
set(quibel_dist ${QUIBEL_UI_DIST})
set(quibel_dist_depends "")
if(QUIBEL_BUILD_UI AND EXISTS ${quibel_ui}/package.json)
  file(GLOB_RECURSE quibel_ui_sources CONFIGURE_DEPENDS
    ${quibel_ui}/src/* ${quibel_ui}/public/* ${quibel_ui}/index.html ${quibel_ui}/package.json
    ${quibel_ui}/package-lock.json ${quibel_ui}/vite.config.* ${quibel_ui}/tsconfig*.json)
  set(quibel_ui_stamp ${CMAKE_CURRENT_BINARY_DIR}/ui-build.stamp)
  add_custom_command(OUTPUT ${quibel_ui_stamp}
    COMMAND npm run build
    COMMAND ${CMAKE_COMMAND} -E touch ${quibel_ui_stamp}
    WORKING_DIRECTORY ${quibel_ui}
    DEPENDS ${quibel_ui_sources}
    COMMENT "Building the page in ui/"
    # Streams the page build's own progress instead of holding it until the end.
    USES_TERMINAL
    VERBATIM)
  set(quibel_dist_depends ${quibel_ui_stamp})
elseif(NOT EXISTS ${quibel_dist}/index.html)
  # A checkout without the page still builds and runs, showing the test page.
  message(STATUS "No page build in ${quibel_dist}: the program embeds the test page")
  set(quibel_dist ${PROJECT_SOURCE_DIR}/tests/platform/shell/fixture_dist)
endif()

# Benchmarks build the same page into their own variants of the program.
set_property(GLOBAL PROPERTY quibel_page_dist ${quibel_dist})
set_property(GLOBAL PROPERTY quibel_page_dist_depends ${quibel_dist_depends})

quibel_add_program(quibel HOOKS quibel_lib_hooks DIST ${quibel_dist} DIST_DEPENDS ${quibel_dist_depends})
