# Runs during `cmake --install`: writes the desktop entry from its template with
# the installed program's full path in Exec, then installs it.
# In: quibel_desktop_template, quibel_desktop_stage (a folder of the build),
#     quibel_program, quibel_applications.
# Exec is quoted, as the desktop entry format asks for paths with blanks; the
# characters that would need escaping inside the quotes (and % of the field
# codes) are refused instead.
if(quibel_program MATCHES "[\"`$%\\\\\n]")
  message(FATAL_ERROR "The install prefix \"${CMAKE_INSTALL_PREFIX}\" holds a character that a desktop entry "
                      "cannot carry (\" ` $ % \\ or a line break); choose another prefix.")
endif()
set(quibel_exec "\"${quibel_program}\"")
# One staging folder per prefix, so that installs to two prefixes can run at once.
string(SHA1 prefix_key "${quibel_program}")
set(staged "${quibel_desktop_stage}/${prefix_key}/app.quibel.mail.desktop")
configure_file(${quibel_desktop_template} ${staged} @ONLY)
file(INSTALL DESTINATION "${quibel_applications}" TYPE FILE FILES "${staged}")
