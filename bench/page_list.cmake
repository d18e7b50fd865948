# bench/page_list: the message list at 400, 5,000 and 50,000 rows in the built
# page on a scripted shell, in Chromium (ui/bench/page_list.ts). A script, not a test.
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page_list CONTENT "#!/bin/sh
# Usage: page_list [repetitions]
cd '${PROJECT_SOURCE_DIR}/ui' && exec node node_modules/vite-node/vite-node.mjs bench/page_list.ts \"$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
