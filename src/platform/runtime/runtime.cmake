# Task runtime: worker threads for command tasks, blocking pool for jobs.
add_library(quibel_runtime runtime.cpp)
target_link_libraries(quibel_runtime PUBLIC quibel_base Threads::Threads)
