# The web front end: its Vite build (run again when its sources change), the build output
# compressed into the program, and its tests (Vitest in jsdom, the browser test in chromium).

# scripts/setup puts a supported Node.js into .tools/node where the system's is too old; npm then
# runs its scripts with that one, found first on PATH.
find_program(CORVANE_NODE node HINTS ${CMAKE_SOURCE_DIR}/.tools/node/bin REQUIRED)
find_program(CORVANE_NPM npm REQUIRED)
get_filename_component(CORVANE_NODE_BIN_DIR ${CORVANE_NODE} DIRECTORY)
set(CORVANE_NODE_PATH "PATH=${CORVANE_NODE_BIN_DIR}:$ENV{PATH}")
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(CORVANE_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(CORVANE_FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend/dist)
set(CORVANE_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend/dist.stamp)
file(GLOB_RECURSE CORVANE_FRONTEND_SOURCES CONFIGURE_DEPENDS ${CORVANE_FRONTEND_DIR}/src/*)
list(APPEND CORVANE_FRONTEND_SOURCES
  ${CORVANE_FRONTEND_DIR}/index.html ${CORVANE_FRONTEND_DIR}/vite.config.ts
  ${CORVANE_FRONTEND_DIR}/tsconfig.json ${CORVANE_FRONTEND_DIR}/package.json
  ${CORVANE_FRONTEND_DIR}/package-lock.json)

# The packages come from scripts/setup (npm ci); the build never installs anything itself.
add_custom_command(OUTPUT ${CORVANE_FRONTEND_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env ${CORVANE_NODE_PATH} PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
    CORVANE_FRONTEND_GENERATED=${CMAKE_BINARY_DIR}/frontend/generated ${CORVANE_NPM} run --silent build -- --logLevel warn --outDir ${CORVANE_FRONTEND_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${CORVANE_FRONTEND_STAMP}
  WORKING_DIRECTORY ${CORVANE_FRONTEND_DIR}
  DEPENDS ${CORVANE_FRONTEND_SOURCES}
  COMMENT "Building the front end (frontend/, npm run build)"
  VERBATIM)

add_executable(embed_frontend ${CMAKE_SOURCE_DIR}/tools/embed_frontend.cpp)
target_link_libraries(embed_frontend PRIVATE PkgConfig::BROTLIENC)
set_target_properties(embed_frontend PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(CORVANE_FRONTEND_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/frontend_assets.cpp)
add_custom_command(OUTPUT ${CORVANE_FRONTEND_ASSETS_CPP}
  COMMAND embed_frontend ${CORVANE_FRONTEND_DIST} ${CORVANE_FRONTEND_ASSETS_CPP}
  DEPENDS ${CORVANE_FRONTEND_STAMP} embed_frontend
  COMMENT "Embedding the front end"
  VERBATIM)
target_sources(corvane PRIVATE ${CORVANE_FRONTEND_ASSETS_CPP})

if(CORVANE_TESTS)
  # The core's command rows and event list as JSON, which the page's bindings are generated
  # from.
  add_executable(command_listing ${CMAKE_SOURCE_DIR}/tools/command_listing.cpp)
  target_link_libraries(command_listing PRIVATE corvane)
  set_target_properties(command_listing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  set(CORVANE_COMMAND_LISTING ${CMAKE_BINARY_DIR}/frontend/commands.json)
  add_custom_command(OUTPUT ${CORVANE_COMMAND_LISTING}
    COMMAND command_listing ${CORVANE_COMMAND_LISTING}
    DEPENDS command_listing
    COMMENT "Listing the core's commands for the front-end tests"
    VERBATIM)
  add_custom_target(frontend_command_listing ALL DEPENDS ${CORVANE_COMMAND_LISTING})

  # The page's command and event tables are generated from the listing and checked in, so that
  # the front end's own tsc and Vitest runs need no C++ build; this target rewrites them and the
  # test fails while the checked-in file differs from what the core offers.
  set(CORVANE_GENERATED_BINDINGS ${CORVANE_FRONTEND_DIR}/src/bindings/generated.ts)
  add_custom_target(frontend_bindings
    COMMAND ${CORVANE_NODE} ${CORVANE_FRONTEND_DIR}/scripts/generate-bindings.mjs
      ${CORVANE_COMMAND_LISTING} ${CORVANE_GENERATED_BINDINGS}
    DEPENDS ${CORVANE_COMMAND_LISTING}
    COMMENT "Generating the page's command and event bindings"
    VERBATIM)
  add_test(NAME frontend_bindings_current
    COMMAND ${CORVANE_NODE} ${CORVANE_FRONTEND_DIR}/scripts/generate-bindings.mjs --check
      ${CORVANE_COMMAND_LISTING} ${CORVANE_GENERATED_BINDINGS})
  set_tests_properties(frontend_bindings_current PROPERTIES TIMEOUT 600)

  add_test(NAME frontend_vitest COMMAND ${CORVANE_NPM} test --silent
    WORKING_DIRECTORY ${CORVANE_FRONTEND_DIR})
  set_tests_properties(frontend_vitest PROPERTIES TIMEOUT 900
    ENVIRONMENT "CORVANE_COMMAND_LISTING=${CORVANE_COMMAND_LISTING};${CORVANE_NODE_PATH}")

  add_test(NAME frontend_browser
    COMMAND ${CORVANE_NODE} ${CORVANE_FRONTEND_DIR}/e2e/run.mjs ${CORVANE_FRONTEND_DIST}
      ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(frontend_browser PROPERTIES TIMEOUT 900)
endif()
