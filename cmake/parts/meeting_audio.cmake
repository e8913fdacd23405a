# Meeting audio: the converter's benchmark (the converter alone, without the rest of the
# library).
if(CORVANE_BENCH)
  add_executable(meeting_convert_bench ${CMAKE_SOURCE_DIR}/bench/meeting_convert_bench.cpp
    ${CMAKE_SOURCE_DIR}/native/meeting_audio/audio_converter.cpp)
  target_include_directories(meeting_convert_bench PRIVATE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/native)
  target_link_libraries(meeting_convert_bench PRIVATE PkgConfig::SOXR benchmark::benchmark)
  set_target_properties(meeting_convert_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
