# The history benchmark (scripts/bench history): search and save timings of the dictation store.
if(CORVANE_BENCH)
  add_executable(history_bench ${CMAKE_SOURCE_DIR}/bench/history_bench.cpp)
  target_link_libraries(history_bench PRIVATE corvane)
  set_target_properties(history_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
