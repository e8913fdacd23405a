# The PulseAudio backend test runs against a private daemon that a CTest fixture starts and stops.
if(TARGET audio_pulse_audio_input_test)
  set(pulse_dir ${CMAKE_BINARY_DIR}/pulse-test)
  add_test(NAME audio_pulse_daemon_start
    COMMAND ${CMAKE_SOURCE_DIR}/tests/audio/pulse_daemon.sh start ${pulse_dir})
  add_test(NAME audio_pulse_daemon_stop
    COMMAND ${CMAKE_SOURCE_DIR}/tests/audio/pulse_daemon.sh stop ${pulse_dir})
  set_tests_properties(audio_pulse_daemon_start PROPERTIES FIXTURES_SETUP pulse_daemon)
  set_tests_properties(audio_pulse_daemon_stop PROPERTIES FIXTURES_CLEANUP pulse_daemon)
  set_tests_properties(audio_pulse_audio_input_test PROPERTIES
    FIXTURES_REQUIRED pulse_daemon
    RESOURCE_LOCK pulse_daemon
    ENVIRONMENT "PULSE_SERVER=unix:${pulse_dir}/runtime/pulse/native;HOME=${pulse_dir}/home;XDG_RUNTIME_DIR=${pulse_dir}/runtime")
endif()

if(CORVANE_BENCH)
  add_executable(bench_audio_reduction ${CMAKE_SOURCE_DIR}/bench/audio_reduction_bench.cpp)
  target_link_libraries(bench_audio_reduction PRIVATE corvane benchmark::benchmark)
  set_target_properties(bench_audio_reduction PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
