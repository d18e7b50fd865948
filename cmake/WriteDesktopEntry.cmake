# Runs during `cmake --install`: writes the desktop entry from its template with
# the installed program's full path in Exec, straight into the prefix.
# In: quibel_desktop_template, quibel_program, quibel_applications.
# Exec is quoted, as the desktop entry format asks for paths with blanks; the
# characters that would need escaping inside the quotes (and % of the field
# codes) are refused instead.
if(quibel_program MATCHES "[\"`$%\\\\\n]")
  message(FATAL_ERROR "The install prefix \"${CMAKE_INSTALL_PREFIX}\" holds a character that a desktop entry "
                      "cannot carry (\" ` $ % \\ or a line break); choose another prefix.")
endif()
set(quibel_exec "\"${quibel_program}\"")
# Nothing is staged in the build folder: an install by root (sudo, to /usr/local)
# would leave files there that the user's own install could not write again.
set(entry "$ENV{DESTDIR}${quibel_applications}/app.quibel.mail.desktop")
message(STATUS "Installing: ${entry}")
configure_file(${quibel_desktop_template} ${entry} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

