# The sentences the user sees for failures of the IMAP client; the shared steps
# in failure_sentences also serve the SMTP twin.
add_library(quibel_imap_errors friendly_error.cpp failure_sentences.cpp)
target_link_libraries(quibel_imap_errors PUBLIC quibel_base PRIVATE quibel_text)
