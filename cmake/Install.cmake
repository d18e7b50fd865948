# What `cmake --install` puts under the prefix: the program, its desktop entry
# and its icons in the freedesktop sizes.
include(GNUInstallDirs)

install(TARGETS quibel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icon sizes are rendered from icons/icon.svg when the program is built; the
# PNGs in icons/ are the ones the window embeds and stay as they are.
find_program(QUIBEL_RSVG_CONVERT rsvg-convert)
if(NOT QUIBEL_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert was not found (Debian package librsvg2-bin): it renders the installed icons")
endif()
set(quibel_icon_svg ${PROJECT_SOURCE_DIR}/icons/icon.svg)
set(quibel_icons "")
foreach(dir IN ITEMS 16x16 22x22 24x24 32x32 48x48 64x64 128x128 128x128@2 256x256 512x512)
  string(REGEX MATCH "^[0-9]+" pixels ${dir})
  if(dir MATCHES "@2$")
    math(EXPR pixels "${pixels} * 2")
  endif()
  set(png ${PROJECT_BINARY_DIR}/icons/${dir}/app.quibel.mail.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${dir}
    COMMAND ${QUIBEL_RSVG_CONVERT} --width ${pixels} --height ${pixels} --output ${png} ${quibel_icon_svg}
    DEPENDS ${quibel_icon_svg}
    VERBATIM)
  list(APPEND quibel_icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${dir}/apps)
endforeach()
add_custom_target(quibel_icons DEPENDS ${quibel_icons})
add_dependencies(quibel quibel_icons)
install(FILES ${quibel_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME app.quibel.mail.svg)

# The entry starts the program by its full path, which is known only when the
# install runs (`cmake --install --prefix` can change it), so it is written then.
install(CODE "
  set(quibel_desktop_template \"${PROJECT_SOURCE_DIR}/packaging/app.quibel.mail.desktop.in\")
  set(quibel_program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quibel\")
  set(quibel_applications \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/WriteDesktopEntry.cmake\")")

# CMake writes its list of the installed files into the build folder at the end.
# One left by another user's install (root's, through sudo) cannot be written
# over, but the folder is the builder's: remove it, this install lists its own.
install(CODE "
  if(CMAKE_INSTALL_COMPONENT)
    file(REMOVE \"${PROJECT_BINARY_DIR}/install_manifest_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    file(REMOVE \"${PROJECT_BINARY_DIR}/install_manifest.txt\")
  endif()")
