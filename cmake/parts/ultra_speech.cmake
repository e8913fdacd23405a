# The worker-backed speech engine's tests: a scripted fake worker for the faults the real worker
# cannot show, and the wiring to the real worker programs. The worker-roundtrip benchmark.
if(CORVANE_TESTS)
  add_executable(corvane-fake-worker ${CMAKE_SOURCE_DIR}/tests/support/fake_worker/fake_worker.cpp)
  set_target_properties(corvane-fake-worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/tests)

  file(GLOB CORVANE_ULTRA_SPEECH_TESTS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/ultra_speech/*_test.cpp)
  foreach(test_source ${CORVANE_ULTRA_SPEECH_TESTS})
    get_filename_component(stem ${test_source} NAME_WE)
    set(test ultra_speech_${stem})
    target_include_directories(${test} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_definitions(${test} PRIVATE
      FAKE_WORKER_PROGRAM="$<TARGET_FILE:corvane-fake-worker>")
    add_dependencies(${test} corvane-fake-worker)
    set_tests_properties(${test} PROPERTIES LABELS ultra_speech)
  endforeach()
  # The real worker: its scripted test build, and the program with the speech runtime on the
  # tiny test model.
  target_compile_definitions(ultra_speech_engine_worker_test PRIVATE
    SCRIPTED_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker-scripted>"
    REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>")
  target_link_libraries(ultra_speech_engine_worker_test PRIVATE corvane_test_model)
  add_dependencies(ultra_speech_engine_worker_test zarqo-ultra-worker-scripted zarqo-ultra-worker)
endif()

if(CORVANE_TESTS)
  set_tests_properties(ultra_speech_engine_timing_test PROPERTIES ENVIRONMENT CORVANE_TIMINGS=1)
  target_include_directories(transcription_model_commands_test PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support)
endif()

if(CORVANE_BENCH)
  add_executable(worker_roundtrip_bench ${CMAKE_SOURCE_DIR}/bench/worker_roundtrip.cpp)
  target_include_directories(worker_roundtrip_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(worker_roundtrip_bench PRIVATE corvane)
  set_target_properties(worker_roundtrip_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
