# The history benchmarks: search and save timings of the dictation store (scripts/bench history)
# and the reads behind one load of the history and insights views (scripts/bench insights).
if(CORVANE_BENCH)
  foreach(name history insights)
    add_executable(${name}_bench ${CMAKE_SOURCE_DIR}/bench/${name}_bench.cpp)
    target_link_libraries(${name}_bench PRIVATE corvane)
    set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endif()
