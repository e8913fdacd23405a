# The speech worker program zarqo-ultra-worker: its protocol library, the program built from
# that library with a speech runtime, the copy in build/resources/ultra-worker/, a test build
# with a scripted runtime (build/tests/zarqo-ultra-worker-scripted), its tests' wiring and its
# benchmark. The worker links corvane_base but never the application library.
set(ULTRA_WORKER_SOURCES ${CMAKE_SOURCE_DIR}/native/ultra-worker/Sources)

add_library(corvane_ultra_protocol
  ${ULTRA_WORKER_SOURCES}/UltraProtocol/BoundedLineReader.cpp
  ${ULTRA_WORKER_SOURCES}/UltraProtocol/Protocol.cpp
  ${ULTRA_WORKER_SOURCES}/UltraProtocol/RequestScanner.cpp)
target_include_directories(corvane_ultra_protocol PUBLIC ${ULTRA_WORKER_SOURCES})
target_link_libraries(corvane_ultra_protocol PUBLIC corvane_base corvane_utf8)

# What the worker and its model runtime share: the quantisation rule of the models.
file(GLOB CORVANE_ULTRA_MODEL_SOURCES CONFIGURE_DEPENDS ${ULTRA_WORKER_SOURCES}/UltraModel/*.cpp)
add_library(corvane_ultra_model ${CORVANE_ULTRA_MODEL_SOURCES})
target_include_directories(corvane_ultra_model PUBLIC ${ULTRA_WORKER_SOURCES})
target_link_libraries(corvane_ultra_model PUBLIC corvane_base)

# The program without its speech runtime and its language identifier (its main picks CLD2,
# corvane_cld2, which the application links too). Static in every build: the program that links
# it supplies make_speech_runtime(), which a shared library could not leave open.
add_library(corvane_ultra_worker STATIC
  ${ULTRA_WORKER_SOURCES}/UltraWorker/ModelConfig.cpp
  ${ULTRA_WORKER_SOURCES}/UltraWorker/ReplyChannel.cpp
  ${ULTRA_WORKER_SOURCES}/UltraWorker/Transcription.cpp
  ${ULTRA_WORKER_SOURCES}/UltraWorker/Worker.cpp)
target_include_directories(corvane_ultra_worker PUBLIC ${CMAKE_SOURCE_DIR}/native)
target_link_libraries(corvane_ultra_worker PUBLIC corvane_ultra_protocol corvane_ultra_model)

add_executable(zarqo-ultra-worker ${ULTRA_WORKER_SOURCES}/UltraWorker/main.cpp)
target_link_libraries(zarqo-ultra-worker PRIVATE corvane_ultra_worker corvane_cld2)
# The speech runtime of the program (cmake/parts/ultra-runtime.cmake): the one line to change for
# another runtime.
target_link_libraries(zarqo-ultra-worker PRIVATE corvane_ultra_runtime)
# The application finds the worker at <resources>/ultra-worker/zarqo-ultra-worker.
add_custom_command(TARGET zarqo-ultra-worker POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_RESOURCES_DIR}/ultra-worker
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zarqo-ultra-worker>
          ${CORVANE_RESOURCES_DIR}/ultra-worker/zarqo-ultra-worker)

# The test build: the same program with the scripted runtime (knobs: scripted_runtime.hpp). Built
# in every configuration, since benchmarks and the application's engine tests run it too.
add_library(corvane_ultra_scripted_runtime
  ${CMAKE_SOURCE_DIR}/tests/ultra-worker/support/scripted_runtime.cpp)
target_include_directories(corvane_ultra_scripted_runtime PUBLIC
  ${CMAKE_SOURCE_DIR}/tests/ultra-worker/support)
target_link_libraries(corvane_ultra_scripted_runtime PUBLIC corvane_ultra_protocol)
add_executable(zarqo-ultra-worker-scripted ${ULTRA_WORKER_SOURCES}/UltraWorker/main.cpp)
target_link_libraries(zarqo-ultra-worker-scripted PRIVATE corvane_ultra_worker
  corvane_cld2 corvane_ultra_scripted_runtime)
set_target_properties(zarqo-ultra-worker-scripted PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

if(CORVANE_TESTS)
  foreach(test ultra-worker_UltraProtocol_bounded_line_reader_test
               ultra-worker_UltraProtocol_protocol_test ultra-worker_UltraWorker_transcription_test
               ultra-worker_UltraWorker_model_config_test ultra-worker_UltraWorker_worker_process_test)
    target_link_libraries(${test} PRIVATE corvane_ultra_worker)
  endforeach()
  target_link_libraries(ultra-worker_support_scripted_runtime_test PRIVATE corvane_ultra_scripted_runtime)
  target_compile_definitions(ultra-worker_UltraWorker_worker_process_test PRIVATE
    ULTRA_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>"
    ULTRA_WORKER_SCRIPTED_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker-scripted>"
    ULTRA_WORKER_RESOURCE_COPY="${CORVANE_RESOURCES_DIR}/ultra-worker/zarqo-ultra-worker")
  add_dependencies(ultra-worker_UltraWorker_worker_process_test zarqo-ultra-worker zarqo-ultra-worker-scripted)
endif()

if(CORVANE_BENCH)
  add_executable(worker-request-bench ${CMAKE_SOURCE_DIR}/bench/worker_request.cpp)
  target_link_libraries(worker-request-bench PRIVATE corvane_ultra_protocol)
  set_target_properties(worker-request-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/bench)
endif()
