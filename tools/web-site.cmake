# Puts the page and the data folder beside demo.js and demo.wasm in SITE, with
# data/files.txt, the list of files the page fetches before the program starts.
#   cmake -DSOURCE_DIR=... -DDATA=build/data -DSITE=build-web/site -P tools/web-site.cmake
if(NOT EXISTS "${DATA}/sorvan.mp3")
  message(FATAL_ERROR "${DATA} is not a data folder: build the native program first (make-data writes it)")
endif()
file(COPY "${SOURCE_DIR}/src/platform/web/index.html" DESTINATION "${SITE}")
file(REMOVE_RECURSE "${SITE}/data")
file(COPY "${DATA}/" DESTINATION "${SITE}/data")
file(GLOB_RECURSE names RELATIVE "${SITE}/data" "${SITE}/data/*")
list(REMOVE_ITEM names files.txt)
list(SORT names)
string(REPLACE ";" "\n" listing "${names}")
file(WRITE "${SITE}/data/files.txt" "${listing}\n")
