# The model store's test HTTPS server (its own CA, made at test time) and benchmark.

if(CORVANE_TESTS)
  add_library(corvane_test_https_server STATIC
    ${CMAKE_SOURCE_DIR}/tests/support/https_server/https_server.cpp)
  target_include_directories(corvane_test_https_server PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(corvane_test_https_server PUBLIC PkgConfig::OPENSSL Threads::Threads)

  file(GLOB CORVANE_MODEL_STORE_TESTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/model_store/*_test.cpp)
  foreach(test_source ${CORVANE_MODEL_STORE_TESTS})
    get_filename_component(stem ${test_source} NAME_WE)
    target_link_libraries(model_store_${stem} PRIVATE corvane_test_https_server)
    set_tests_properties(model_store_${stem} PROPERTIES LABELS model_store)
  endforeach()
endif()

if(CORVANE_BENCH)
  add_executable(model_verify_bench ${CMAKE_SOURCE_DIR}/bench/model_verify.cpp)
  target_include_directories(model_verify_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(model_verify_bench PRIVATE corvane)
endif()
