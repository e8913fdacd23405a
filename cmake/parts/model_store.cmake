# The model manifest compiled into the application, the model store's test HTTPS server (its own
# CA, made at test time), the packaged build's test and the benchmark.

# The manifest: the built-in text, or a packager's file with the published digests
# (-DCORVANE_MODEL_MANIFEST=path/to/manifest.json), whose exact bytes are compiled in once the
# store's own reader and validator accept them; a refused file stops the build with the reason.
set(CORVANE_MODEL_MANIFEST "" CACHE FILEPATH
  "Model manifest whose exact bytes replace the built-in one (empty: the built-in manifest)")
# And the model's files, so that the first start installs them from the resources instead of
# downloading: the check places them in build/resources/models/<directory>/ (and so in an install).
set(CORVANE_MODEL_FILES "" CACHE PATH
  "Directory with the model files CORVANE_MODEL_MANIFEST names, shipped in the resources")
if(CORVANE_MODEL_FILES AND NOT CORVANE_MODEL_MANIFEST)
  message(FATAL_ERROR "CORVANE_MODEL_FILES needs CORVANE_MODEL_MANIFEST, the manifest naming those files")
endif()

add_executable(corvane-manifest-source ${CMAKE_SOURCE_DIR}/tools/manifest_source.cpp
  ${CMAKE_SOURCE_DIR}/src/model_store/manifest.cpp ${CMAKE_SOURCE_DIR}/src/model_store/sha256.cpp)
# The model store's own reader, without the application: src/ is its include root too.
target_include_directories(corvane-manifest-source PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(corvane-manifest-source PRIVATE corvane_base PkgConfig::OPENSSL)

# corvane_manifest_source(OUTPUT MANIFEST [MODEL_FILES RESOURCES]): OUTPUT, the source of
# builtin_manifest_text(), is made from MANIFEST by the checker, which also places MODEL_FILES in
# RESOURCES/models/<directory>/ when given.
function(corvane_manifest_source output manifest)
  set(files ${ARGN})
  set(depends corvane-manifest-source ${manifest})
  if(files)
    list(GET files 0 model_files)
    file(GLOB model_file_list CONFIGURE_DEPENDS ${model_files}/*)
    list(APPEND depends ${model_file_list})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND corvane-manifest-source ${manifest} ${output} ${files}
    DEPENDS ${depends}
    COMMENT "Checking the model manifest ${manifest}"
    VERBATIM)
endfunction()

if(CORVANE_MODEL_MANIFEST)
  get_filename_component(manifest_file ${CORVANE_MODEL_MANIFEST} ABSOLUTE)
  set(model_files)
  if(CORVANE_MODEL_FILES)
    get_filename_component(model_files_dir ${CORVANE_MODEL_FILES} ABSOLUTE)
    set(model_files ${model_files_dir} ${CORVANE_RESOURCES_DIR})
  endif()
  corvane_manifest_source(${CMAKE_BINARY_DIR}/generated/builtin_manifest.cpp ${manifest_file}
    ${model_files})
  add_library(corvane_manifest ${CMAKE_BINARY_DIR}/generated/builtin_manifest.cpp)
else()
  add_library(corvane_manifest ${CMAKE_SOURCE_DIR}/src/model_store/builtin_manifest.cpp)
endif()
target_include_directories(corvane_manifest PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(corvane_manifest PUBLIC corvane_base)
target_link_libraries(corvane_core PUBLIC corvane_manifest)

if(CORVANE_TESTS)
  add_library(corvane_test_https_server
    ${CMAKE_SOURCE_DIR}/tests/support/https_server/https_server.cpp)
  target_include_directories(corvane_test_https_server PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(corvane_test_https_server PUBLIC corvane_base PkgConfig::OPENSSL
    Threads::Threads)

  file(GLOB CORVANE_MODEL_STORE_TESTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/model_store/*_test.cpp)
  foreach(test_source ${CORVANE_MODEL_STORE_TESTS})
    get_filename_component(stem ${test_source} NAME_WE)
    target_link_libraries(model_store_${stem} PRIVATE corvane_test_https_server)
    set_tests_properties(model_store_${stem} PROPERTIES LABELS model_store)
  endforeach()
endif()

if(CORVANE_TESTS OR CORVANE_BENCH)
  # A packaged build as a test makes it: the tiny model's five files and a manifest with their
  # real digests, checked and compiled in as a packager's file is. The test program's own
  # builtin_manifest_text() is the one it links (an archive member is only taken for a symbol
  # still missing), so it runs with that manifest and the rest of the suite with the built-in one.
  add_executable(write-packaged-model ${CMAKE_SOURCE_DIR}/tests/lib/write_packaged_model.cpp)
  target_include_directories(write-packaged-model PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(write-packaged-model PRIVATE corvane corvane_test_model)
  set_target_properties(write-packaged-model PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(packaged ${CMAKE_BINARY_DIR}/tests/packaged-model)
  add_custom_command(OUTPUT ${packaged}/manifest.json
    COMMAND write-packaged-model ${packaged}/files ${packaged}/manifest.json
    DEPENDS write-packaged-model
    COMMENT "Writing the packaged build's test model and manifest"
    VERBATIM)
  corvane_manifest_source(${packaged}/builtin_manifest.cpp ${packaged}/manifest.json)
endif()

if(CORVANE_TESTS)
  set(packaged ${CMAKE_BINARY_DIR}/tests/packaged-model)
  target_sources(lib_packaged_manifest_test PRIVATE ${packaged}/builtin_manifest.cpp)
  target_compile_definitions(lib_packaged_manifest_test PRIVATE
    PACKAGED_MODEL_DIR="${packaged}/files" PACKAGED_MANIFEST="${packaged}/manifest.json"
    REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>")
  add_dependencies(lib_packaged_manifest_test zarqo-ultra-worker)
  set_tests_properties(lib_packaged_manifest_test PROPERTIES LABELS model_store)

  # The checker's answers to good and bad manifest files.
  add_test(NAME model_store_manifest_source
    COMMAND ${CMAKE_SOURCE_DIR}/tests/model_store/manifest_source.sh
      $<TARGET_FILE:corvane-manifest-source> ${packaged}/manifest.json ${packaged}/files)
  set_tests_properties(model_store_manifest_source PROPERTIES TIMEOUT 600 LABELS model_store)
endif()

if(CORVANE_BENCH)
  add_executable(model_verify_bench ${CMAKE_SOURCE_DIR}/bench/model_verify.cpp)
  target_include_directories(model_verify_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(model_verify_bench PRIVATE corvane)
endif()
