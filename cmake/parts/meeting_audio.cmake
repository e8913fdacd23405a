# Meeting audio: the PulseAudio test against the private servers of the audio tests' fixtures, the
# session's tests once more, built with ThreadSanitizer in every build (the
# rest of that build may carry AddressSanitizer, which cannot be combined with it), and the
# converter's benchmark. Both take only the sources they need, not the whole library.
set(CORVANE_MEETING_AUDIO_SOURCES
  ${CMAKE_SOURCE_DIR}/native/meeting_audio/audio_converter.cpp
  ${CMAKE_SOURCE_DIR}/native/meeting_audio/serial_queue.cpp
  ${CMAKE_SOURCE_DIR}/native/meeting_audio/session.cpp
  ${CMAKE_SOURCE_DIR}/native/platform/meeting_audio.cpp
  ${CMAKE_SOURCE_DIR}/native/platform/sim/sim_meeting_audio.cpp
  ${CMAKE_SOURCE_DIR}/foundation/base/clock.cpp
  ${CMAKE_SOURCE_DIR}/foundation/base/threads.cpp)

corvane_sound_server_test(meeting_audio_pulse_meeting_audio_test)
if(CORVANE_TESTS AND NOT CORVANE_TSAN AND NOT CORVANE_FUZZ)
  add_executable(meeting_audio_session_tsan ${CMAKE_SOURCE_DIR}/tests/meeting_audio/session_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp ${CORVANE_MEETING_AUDIO_SOURCES})
  target_include_directories(meeting_audio_session_tsan PRIVATE ${CMAKE_SOURCE_DIR}/foundation
    ${CMAKE_SOURCE_DIR}/native ${CMAKE_SOURCE_DIR}/native/include)
  target_link_libraries(meeting_audio_session_tsan PRIVATE PkgConfig::SOXR GTest::gtest
    Threads::Threads)
  # ThreadSanitizer in place of the build's own sanitizers; every other option stays.
  foreach(kind COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options meeting_audio_session_tsan ${kind})
    list(FILTER options EXCLUDE REGEX "sanitize")
    list(APPEND options -fsanitize=thread)
    if(kind STREQUAL COMPILE_OPTIONS)
      list(APPEND options -fno-omit-frame-pointer)
    endif()
    set_property(TARGET meeting_audio_session_tsan PROPERTY ${kind} ${options})
  endforeach()
  set_target_properties(meeting_audio_session_tsan PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME meeting_audio_session_tsan COMMAND meeting_audio_session_tsan)
  set_tests_properties(meeting_audio_session_tsan PROPERTIES TIMEOUT 600 LABELS tsan
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()

if(CORVANE_BENCH)
  add_executable(meeting_convert_bench ${CMAKE_SOURCE_DIR}/bench/meeting_convert_bench.cpp
    ${CMAKE_SOURCE_DIR}/native/meeting_audio/audio_converter.cpp)
  target_include_directories(meeting_convert_bench PRIVATE ${CMAKE_SOURCE_DIR}/foundation
    ${CMAKE_SOURCE_DIR}/native)
  target_link_libraries(meeting_convert_bench PRIVATE PkgConfig::SOXR benchmark::benchmark)
  set_target_properties(meeting_convert_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
