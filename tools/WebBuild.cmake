# The browser build, included by CMakeLists.txt under emcmake: demo.js and demo.wasm in
# VORNEKKA_WEB_SITE (default: site/ of the build folder) beside the page
# (src/platform/web/index.html) and a copy of the data folder with its files.txt, the
# list the page fetches. tools/web-build.sh runs it.
set(VORNEKKA_WEB_DEPS "${CMAKE_SOURCE_DIR}/build-web/deps" CACHE PATH
  "tools/web-deps.sh's cache: wasm zlib, libpng and libjpeg")
set(VORNEKKA_WEB_DATA "${CMAKE_SOURCE_DIR}/build/data" CACHE PATH
  "the data folder make-data wrote (the native build's)")
set(VORNEKKA_WEB_SITE "${CMAKE_BINARY_DIR}/site" CACHE PATH "where the site is put together")

foreach(lib z png16 jpeg)
  if(NOT EXISTS "${VORNEKKA_WEB_DEPS}/lib/lib${lib}.a")
    message(FATAL_ERROR "${VORNEKKA_WEB_DEPS}/lib/lib${lib}.a is missing: run tools/web-deps.sh first")
  endif()
endforeach()

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM WEB_SOURCES ${CMAKE_SOURCE_DIR}/src/core/BuildVariant.cpp)
list(FILTER WEB_SOURCES EXCLUDE REGEX "(/src/platform/sdl/|Desktop\\.cpp$)")

add_executable(demo ${WEB_SOURCES} ${CMAKE_SOURCE_DIR}/src/core/BuildVariant.cpp)
target_include_directories(demo PRIVATE ${CMAKE_SOURCE_DIR}/src ${VORNEKKA_WEB_DEPS}/include)
target_compile_definitions(demo PRIVATE VORNEKKA_VERSION="${PROJECT_VERSION}" VORNEKKA_GLES=1
  VORNEKKA_DATA_FROM_BIN="data")
set(WEB_JS ${CMAKE_SOURCE_DIR}/src/platform/web)
target_link_libraries(demo PRIVATE ${VORNEKKA_WEB_DEPS}/lib/libpng16.a
  ${VORNEKKA_WEB_DEPS}/lib/libjpeg.a ${VORNEKKA_WEB_DEPS}/lib/libz.a)
target_link_options(demo PRIVATE -sUSE_WEBGL2=1 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_RUNTIME_METHODS=FS
  "SHELL:--js-library ${WEB_JS}/vornekka.js" "SHELL:--pre-js ${WEB_JS}/prelude.js")
set_target_properties(demo PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${VORNEKKA_WEB_SITE}
  LINK_DEPENDS "${WEB_JS}/vornekka.js;${WEB_JS}/prelude.js")

# The page and the data folder with the list of its files, refreshed with every build.
add_custom_target(site ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DDATA=${VORNEKKA_WEB_DATA}
    -DSITE=${VORNEKKA_WEB_SITE} -P ${CMAKE_SOURCE_DIR}/tools/web-site.cmake
  DEPENDS demo
  COMMENT "Putting the site together in ${VORNEKKA_WEB_SITE}")
