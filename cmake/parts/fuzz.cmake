# Fuzz targets: tests/fuzz/NAME_fuzz.cpp, each a libFuzzer entry point with its seed corpus in
# tests/fixtures/fuzz/NAME/ and, where the input is a language of its own, a dictionary of its
# words in tests/fuzz/NAME.dict (scripts/fuzz hands it to libFuzzer).
#
# In the normal build each target is linked with a small driver that runs it once over every seed
# (CTest entry fuzz_NAME_seeds, under the build's sanitizers), so an input that once crashed stays
# fixed. With -DCORVANE_FUZZ=ON (a clang build of its own, see scripts/fuzz) each becomes the
# libFuzzer program fuzz_NAME.
file(GLOB CORVANE_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(fuzz_source ${CORVANE_FUZZ_SOURCES})
  get_filename_component(stem ${fuzz_source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" fuzz_name ${stem})
  set(seeds ${CMAKE_SOURCE_DIR}/tests/fixtures/fuzz/${fuzz_name})
  if(CORVANE_FUZZ)
    set(target fuzz_${fuzz_name})
    add_executable(${target} ${fuzz_source})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(CORVANE_TESTS)
    set(target fuzz_${fuzz_name}_replay)
    add_executable(${target} ${fuzz_source} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME fuzz_${fuzz_name}_seeds COMMAND ${target} ${seeds})
    set_tests_properties(fuzz_${fuzz_name}_seeds PROPERTIES LABELS fuzz TIMEOUT 600)
  else()
    continue()
  endif()
  # The worker's readers (the model's config.json, its safetensors files) besides the
  # application's.
  target_link_libraries(${target} PRIVATE corvane corvane_ultra_protocol corvane_ultra_runtime
                                          corvane_ultra_worker)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
