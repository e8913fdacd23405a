# The global hot keys on a real X server: a private Xvfb (key repeat off, so that a held key
# repeats only when the test says so) with its own session bus.
if(CORVANE_TESTS)
  add_test(NAME platform_linux_x11_global_shortcuts_test_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24 -r" dbus-run-session --
      env CORVANE_EXPECT_DISPLAY=1 $<TARGET_FILE:platform_linux_x11_global_shortcuts_test>)
  set_tests_properties(platform_linux_x11_global_shortcuts_test_xvfb PROPERTIES
    TIMEOUT 120 LABELS desktop)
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
  add_test(NAME shortcut_keyboard_dictation_test_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24 -r" dbus-run-session --
      env CORVANE_EXPECT_DISPLAY=1 $<TARGET_FILE:shortcut_keyboard_dictation_test>)
  set_tests_properties(shortcut_keyboard_dictation_test_xvfb PROPERTIES
    TIMEOUT 300 LABELS desktop)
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
