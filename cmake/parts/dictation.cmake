# The dictation's end-to-end test: the real worker program with the tiny test model, reached
# through the engine test fixture (which also names the fake worker).
if(CORVANE_TESTS)
  target_include_directories(dictation_end_to_end_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(dictation_end_to_end_test PRIVATE
    REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>"
    FAKE_WORKER_PROGRAM="$<TARGET_FILE:corvane-fake-worker>")
  target_link_libraries(dictation_end_to_end_test PRIVATE corvane_test_model)
  add_dependencies(dictation_end_to_end_test zarqo-ultra-worker corvane-fake-worker)
  set_tests_properties(dictation_end_to_end_test PROPERTIES LABELS ultra_speech)
endif()

if(CORVANE_BENCH)
  add_executable(dictation_latency_bench ${CMAKE_SOURCE_DIR}/bench/dictation_latency.cpp)
  target_include_directories(dictation_latency_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(dictation_latency_bench PRIVATE corvane corvane_test_model)
  set_target_properties(dictation_latency_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
