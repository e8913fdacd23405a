# The PulseAudio backend tests run against private sound servers that CTest fixtures start and
# stop: PulseAudio's own daemon, and PipeWire with WirePlumber and pipewire-pulse, which Debian's
# desktops run in its place (tests/audio/pulse_daemon.sh). Each such test program runs once per
# server; the run on PipeWire's has the name ending in "_pipewire". CORVANE_SOUND_SERVER tells a
# test which server it has, so that one starting a server of its own starts the same kind.
if(CORVANE_TESTS)
  foreach(server pulseaudio pipewire)
    set(sound_dir_${server} ${CMAKE_BINARY_DIR}/sound-${server})
    add_test(NAME audio_${server}_daemon_start
      COMMAND ${CMAKE_SOURCE_DIR}/tests/audio/pulse_daemon.sh start ${sound_dir_${server}} ${server})
    add_test(NAME audio_${server}_daemon_stop
      COMMAND ${CMAKE_SOURCE_DIR}/tests/audio/pulse_daemon.sh stop ${sound_dir_${server}})
    set_tests_properties(audio_${server}_daemon_start PROPERTIES FIXTURES_SETUP ${server}_daemon)
    set_tests_properties(audio_${server}_daemon_stop PROPERTIES FIXTURES_CLEANUP ${server}_daemon)
  endforeach()
endif()

# Runs the test program of the CTest entry TEST against both servers.
function(corvane_sound_server_test test)
  if(NOT TEST ${test})
    return()
  endif()
  get_test_property(${test} TIMEOUT timeout)
  add_test(NAME ${test}_pipewire COMMAND ${test})
  set_tests_properties(${test}_pipewire PROPERTIES TIMEOUT ${timeout})
  foreach(server pulseaudio pipewire)
    set(name ${test})
    if(server STREQUAL pipewire)
      set(name ${test}_pipewire)
    endif()
    set(dir ${sound_dir_${server}})
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED ${server}_daemon
      RESOURCE_LOCK ${server}_daemon
      ENVIRONMENT "PULSE_SERVER=unix:${dir}/runtime/pulse/native;HOME=${dir}/home;XDG_RUNTIME_DIR=${dir}/runtime;CORVANE_SOUND_SERVER=${server}")
  endforeach()
endfunction()

corvane_sound_server_test(audio_pulse_audio_input_test)

if(CORVANE_BENCH)
  add_executable(bench_audio_reduction ${CMAKE_SOURCE_DIR}/bench/audio_reduction_bench.cpp)
  target_link_libraries(bench_audio_reduction PRIVATE corvane benchmark::benchmark)
  set_target_properties(bench_audio_reduction PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
