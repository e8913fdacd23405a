# A desktop test program whose cases each run in a session of their own (desktop_session.sh,
# with the X server's key repeat off, so that a held key repeats only when the test says so): one
# CTest entry PREFIX.CASE per TEST_F of SOURCE, so that a failing case names itself and no case
# leaves the server's state (grabs, focus, lock keys) to the next.
function(corvane_desktop_cases prefix target source timeout)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} cases REGEX "^TEST_F\\(")
  if(NOT cases)
    message(FATAL_ERROR "no TEST_F in ${source}")
  endif()
  foreach(line ${cases})
    if(NOT line MATCHES "^TEST_F\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
      message(FATAL_ERROR "${source}: write the TEST_F on one line: ${line}")
    endif()
    set(case ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
    add_test(NAME ${prefix}.${case}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
        $<TARGET_FILE:${target}> --gtest_filter=${case})
    set_tests_properties(${prefix}.${case} PROPERTIES
      TIMEOUT ${timeout} LABELS desktop ENVIRONMENT "CORVANE_XVFB_OPTIONS=-r")
  endforeach()
endfunction()

# The global hot keys on a real X server.
if(CORVANE_TESTS)
  corvane_desktop_cases(platform_linux_x11_global_shortcuts_test_xvfb
    platform_linux_x11_global_shortcuts_test
    ${CMAKE_SOURCE_DIR}/tests/platform/linux/x11_global_shortcuts_test.cpp 600)
endif()

# A dictation from the keyboard and from the tray through the whole core, with the packaged test
# model (cmake/parts/model_store.cmake) and the real worker.
if(CORVANE_TESTS)
  set(packaged ${CMAKE_BINARY_DIR}/tests/packaged-model)
  target_sources(shortcut_keyboard_dictation_test PRIVATE ${packaged}/builtin_manifest.cpp)
  target_include_directories(shortcut_keyboard_dictation_test PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(shortcut_keyboard_dictation_test PRIVATE corvane_test_model)
  target_compile_definitions(shortcut_keyboard_dictation_test PRIVATE
    PACKAGED_MODEL_DIR="${packaged}/files" REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>")
  add_dependencies(shortcut_keyboard_dictation_test zarqo-ultra-worker)
  corvane_desktop_cases(shortcut_keyboard_dictation_test_xvfb shortcut_keyboard_dictation_test
    ${CMAKE_SOURCE_DIR}/tests/shortcut/keyboard_dictation_test.cpp 600)
endif()

# The shortcut benchmark: a key press to the capture started, over the same world as the
# keyboard dictation test.
if(CORVANE_BENCH)
  set(packaged ${CMAKE_BINARY_DIR}/tests/packaged-model)
  add_executable(shortcut_bench ${CMAKE_SOURCE_DIR}/bench/shortcut_bench.cpp
    ${packaged}/builtin_manifest.cpp)
  target_include_directories(shortcut_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/shortcut
    ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(shortcut_bench PRIVATE corvane corvane_test_model PkgConfig::X11LIBS)
  set_target_properties(shortcut_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(shortcut_bench zarqo-ultra-worker)
endif()

# Escape cancelling a recording, over the simulated hot keys: the same world as the keyboard
# dictation test, with no X server.
if(CORVANE_TESTS)
  set(packaged ${CMAKE_BINARY_DIR}/tests/packaged-model)
  target_sources(shortcut_cancel_key_test PRIVATE ${packaged}/builtin_manifest.cpp)
  target_include_directories(shortcut_cancel_key_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(shortcut_cancel_key_test PRIVATE corvane_test_model)
  target_compile_definitions(shortcut_cancel_key_test PRIVATE
    PACKAGED_MODEL_DIR="${packaged}/files" REAL_WORKER_PROGRAM="$<TARGET_FILE:zarqo-ultra-worker>")
  add_dependencies(shortcut_cancel_key_test zarqo-ultra-worker)
endif()
