# Build-time table of a folder's files: Brotli bytes keyed by path, plus the
# CSP hash of every .js file. Nothing of the page is read from disk at run time.
add_executable(quibel_embed_assets_tool tools/embed_assets.cpp)
target_link_libraries(quibel_embed_assets_tool PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# quibel_embed_assets(<target> <folder> [FUNCTION <qualified name>] [DEPENDS <files>...])
# Adds a generated source to <target> that defines `const quibel::shell::AssetTable& <name>()`
# (default quibel::shell::embedded_assets). The table is made from whatever the folder
# holds when the build runs. Without DEPENDS the folder's files found at configure time
# are the inputs; with DEPENDS (such as the page build's stamp) those are.
function(quibel_embed_assets target folder)
  cmake_parse_arguments(ARG "" "FUNCTION" "DEPENDS" ${ARGN})
  if(NOT ARG_FUNCTION)
    set(ARG_FUNCTION quibel::shell::embedded_assets)
  endif()
  string(MAKE_C_IDENTIFIER "${target}_${ARG_FUNCTION}" stem)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
  set(inputs ${ARG_DEPENDS})
  if(NOT ARG_DEPENDS)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  endif()
  add_custom_command(OUTPUT ${generated}
    COMMAND quibel_embed_assets_tool ${ARG_FUNCTION} ${folder} ${generated}
    DEPENDS quibel_embed_assets_tool ${inputs}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
  target_link_libraries(${target} PRIVATE quibel_shell)
endfunction()
