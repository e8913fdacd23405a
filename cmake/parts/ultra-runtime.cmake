# The speech worker's model runtime, the generator of test models, the runtime's tests and its
# benchmark.

file(GLOB CORVANE_ULTRA_RUNTIME_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime/*.cpp)
add_library(corvane_ultra_runtime ${CORVANE_ULTRA_RUNTIME_SOURCES})
target_include_directories(corvane_ultra_runtime PUBLIC
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime)
target_link_libraries(corvane_ultra_runtime PUBLIC corvane_base corvane_ultra_model Threads::Threads)
# GCC 12's loop vectoriser at -O3 makes the portable kernels' tile give wrong products (Release
# builds only; -O2, and -O3 without that pass, are right), and the portable kernels are what a
# processor without AVX-512 runs: that file is built without it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(
    ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime/KernelsPortable.cpp
    PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Release>:-fno-tree-loop-vectorize>")
endif()
# The encoder's loops outside the products also run in copies built for AVX-512 and AVX2
# (Widest.hpp): without fused multiply-adds, which only those copies could use, all give the same
# values. The AVX2 kernels fuse only where an intrinsic says so, so that their dequantisation and
# packing round as the portable kernels' do.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime/Encoder.cpp
  ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources/UltraRuntime/KernelsAvx2.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

# Test models: a library that writes model directories (and the fixed test input), and the
# command-line generator build/bin/corvane-make-test-model. Built in every configuration: the
# benchmark needs the full-size model too.
add_library(corvane_test_model ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime/test_model.cpp)
target_include_directories(corvane_test_model PUBLIC ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime)
target_link_libraries(corvane_test_model PUBLIC corvane_ultra_runtime)
add_executable(corvane-make-test-model ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime/make_test_model.cpp)
target_link_libraries(corvane-make-test-model PRIVATE corvane_test_model)

if(CORVANE_TESTS)
  add_test(NAME ultra-worker_UltraRuntime_make_test_model_options
    COMMAND ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime/make_test_model_options.sh
      $<TARGET_FILE:corvane-make-test-model>)
  set_tests_properties(ultra-worker_UltraRuntime_make_test_model_options PROPERTIES TIMEOUT 600)

  # What the numpy reference compares against, for the parity test.
  add_executable(corvane-runtime-dump ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime/runtime_dump.cpp)
  target_link_libraries(corvane-runtime-dump PRIVATE corvane_ultra_runtime)
  set_target_properties(corvane-runtime-dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

if(CORVANE_BENCH)
  add_executable(corvane-bench-speech-runtime ${CMAKE_SOURCE_DIR}/bench/speech_runtime_bench.cpp)
  target_link_libraries(corvane-bench-speech-runtime PRIVATE corvane_ultra_runtime corvane_test_model)
endif()

if(CORVANE_TESTS)
  # The runtime's unit tests (tests/ultra-worker/UltraRuntime/*_test.cpp are made into programs by the top
  # level) link the runtime and the test models.
  file(GLOB CORVANE_ULTRA_RUNTIME_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime/*_test.cpp)
  foreach(test_source ${CORVANE_ULTRA_RUNTIME_TESTS})
    get_filename_component(test_name ${test_source} NAME_WE)
    target_link_libraries(ultra-worker_UltraRuntime_${test_name} PRIVATE corvane_ultra_runtime corvane_test_model)
  endforeach()
  # The worker program with this runtime (cmake/parts/ultra-worker.cmake), run on the tiny model.
  target_include_directories(ultra-worker_UltraRuntime_worker_end_to_end_test PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/ultra-worker)
  target_compile_definitions(ultra-worker_UltraRuntime_worker_end_to_end_test PRIVATE
    ULTRA_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>")
  add_dependencies(ultra-worker_UltraRuntime_worker_end_to_end_test zarqo-ultra-worker)
endif()

if(CORVANE_TESTS)
  # The numpy parity test needs a Python with numpy: Debian's python3-numpy lives with
  # /usr/bin/python3, which a python3 earlier on PATH may not see.
  find_program(CORVANE_NUMPY_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT CORVANE_NUMPY_PYTHON)
    find_program(CORVANE_NUMPY_PYTHON NAMES python3 REQUIRED)
  endif()
  # The kernels chosen at start, and each path by name (skipped where the processor lacks it).
  foreach(variant best portable avx512-bf16 amx-bf16 avx512-int8 avx2 avxvnni-int8 avx2-int8)
    set(parity_args)
    if(NOT variant STREQUAL "best")
      set(parity_args --kernels ${variant})
    endif()
    add_test(NAME ultra-worker_UltraRuntime_numpy_parity_${variant}
      COMMAND ${CORVANE_NUMPY_PYTHON} ${CMAKE_SOURCE_DIR}/tests/ultra-worker/UltraRuntime/numpy_parity.py
              $<TARGET_FILE:corvane-make-test-model> $<TARGET_FILE:corvane-runtime-dump> ${parity_args})
    set_tests_properties(ultra-worker_UltraRuntime_numpy_parity_${variant} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
