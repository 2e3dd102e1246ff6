# The page: built by Vite from web/, then compressed into a generated C++
# table, so the program reads nothing from disk at run time. `npm ci` is a
# set-up step (scripts/setup.sh), not part of the build.
find_program(NPM npm REQUIRED)
find_program(NODE node REQUIRED)

set(CORVELLA_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(CORVELLA_EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
# Each build folder has its own copy of the built page, so two builds of one
# checkout never write over each other's files.
set(CORVELLA_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
file(GLOB_RECURSE CORVELLA_WEB_SOURCES CONFIGURE_DEPENDS
     ${CORVELLA_WEB_DIR}/src/*.ts ${CORVELLA_WEB_DIR}/src/*.tsx ${CORVELLA_WEB_DIR}/src/*.css
     ${CORVELLA_WEB_DIR}/public/*)
list(FILTER CORVELLA_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${CORVELLA_EMBEDDED_ASSETS_CPP}
  COMMAND ${NPM} run --silent build -- --outDir ${CORVELLA_WEB_DIST}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/tools/embed_assets.mjs ${CORVELLA_WEB_DIST} ${CORVELLA_EMBEDDED_ASSETS_CPP}
  DEPENDS ${CORVELLA_WEB_SOURCES} ${CORVELLA_WEB_DIR}/index.html ${CORVELLA_WEB_DIR}/vite.config.ts
          ${CORVELLA_WEB_DIR}/package.json ${PROJECT_SOURCE_DIR}/tools/embed_assets.mjs
  WORKING_DIRECTORY ${CORVELLA_WEB_DIR}
  COMMENT "Building the page and embedding it"
  VERBATIM)
add_custom_target(corvella_page DEPENDS ${CORVELLA_EMBEDDED_ASSETS_CPP})
