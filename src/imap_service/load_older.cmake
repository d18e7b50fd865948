# The older-page job of the message list, beside the other IMAP jobs.
add_library(quibel_imap_load_older load_older.cpp)
target_link_libraries(quibel_imap_load_older PUBLIC quibel_imap_jobs)
