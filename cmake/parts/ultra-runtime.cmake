# The speech worker's model runtime, the generator of test models, the runtime's tests and its
# benchmark.

file(GLOB CORVANE_ULTRA_RUNTIME_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime/*.cpp)
add_library(corvane_ultra_runtime STATIC ${CORVANE_ULTRA_RUNTIME_SOURCES})
target_include_directories(corvane_ultra_runtime PUBLIC
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime)
target_link_libraries(corvane_ultra_runtime PUBLIC corvane_base Threads::Threads)

# Test models: a library that writes model directories (and the fixed test input), and the
# command-line generator build/bin/corvane-make-test-model. Built in every configuration: the
# benchmark needs the full-size model too.
add_library(corvane_test_model STATIC ${CMAKE_SOURCE_DIR}/tests/ultra-runtime/test_model.cpp)
target_include_directories(corvane_test_model PUBLIC ${CMAKE_SOURCE_DIR}/tests/ultra-runtime)
target_link_libraries(corvane_test_model PUBLIC corvane_ultra_runtime)
add_executable(corvane-make-test-model ${CMAKE_SOURCE_DIR}/tests/ultra-runtime/make_test_model.cpp)
target_link_libraries(corvane-make-test-model PRIVATE corvane_test_model)

if(CORVANE_TESTS)
  # What the numpy reference compares against, for the parity test.
  add_executable(corvane-runtime-dump ${CMAKE_SOURCE_DIR}/tests/ultra-runtime/runtime_dump.cpp)
  target_link_libraries(corvane-runtime-dump PRIVATE corvane_ultra_runtime)
  set_target_properties(corvane-runtime-dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
