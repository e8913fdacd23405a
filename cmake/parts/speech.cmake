# The speech functions' end-to-end test: the real worker program with the speech runtime on the
# tiny test model, and the scripted fake worker, over the engine tests' fixture.
if(CORVANE_TESTS)
  target_include_directories(speech_speech_bridge_worker_test PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(speech_speech_bridge_worker_test PRIVATE
    REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>"
    FAKE_WORKER_PROGRAM="$<TARGET_FILE:corvane-fake-worker>")
  target_link_libraries(speech_speech_bridge_worker_test PRIVATE corvane_test_model)
  add_dependencies(speech_speech_bridge_worker_test zarqo-ultra-worker corvane-fake-worker)
endif()
