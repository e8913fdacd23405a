# The meeting summary benchmark: one summary at the engine's limits with scripted votes.
if(CORVANE_BENCH)
  add_executable(summary_bench ${CMAKE_SOURCE_DIR}/bench/summary_bench.cpp)
  target_link_libraries(summary_bench PRIVATE corvane)
  set_target_properties(summary_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
