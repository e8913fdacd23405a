# The note-taker's transcription end to end: the real worker program on the tiny test model
# behind the speech bridge; and the meeting-chunks benchmark.
if(CORVANE_TESTS)
  target_include_directories(notetaker_meeting_speech_worker_test PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(notetaker_meeting_speech_worker_test PRIVATE
    REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>"
    FAKE_WORKER_PROGRAM="$<TARGET_FILE:corvane-fake-worker>")
  target_link_libraries(notetaker_meeting_speech_worker_test PRIVATE corvane_test_model)
  add_dependencies(notetaker_meeting_speech_worker_test zarqo-ultra-worker corvane-fake-worker)
endif()

if(CORVANE_BENCH)
  add_executable(meeting_chunks_bench ${CMAKE_SOURCE_DIR}/bench/meeting_chunks.cpp)
  target_include_directories(meeting_chunks_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(meeting_chunks_bench PRIVATE corvane corvane_test_model)
  set_target_properties(meeting_chunks_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
