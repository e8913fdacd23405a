# The correction stage's benchmark.

if(CORVANE_BENCH)
  add_executable(correction_stage_bench ${CMAKE_SOURCE_DIR}/bench/correction_stage.cpp)
  target_link_libraries(correction_stage_bench PRIVATE corvane)
endif()
