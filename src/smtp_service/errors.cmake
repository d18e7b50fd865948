# The sentences the user sees for failures of the SMTP client, on the steps it
# shares with the IMAP twin.
add_library(quibel_smtp_errors friendly_error.cpp)
target_link_libraries(quibel_smtp_errors PUBLIC quibel_base PRIVATE quibel_imap_errors)
