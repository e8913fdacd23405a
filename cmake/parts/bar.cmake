if(CORVANE_TESTS)
  # Painting sets text with Pango, whose font configuration is cached for the process's life.
  set_tests_properties(bar_bar_painter_test native_bar_bar_state_test
    native_bar_notetaker_actions_test native_bar_recording_mode_test lib_setup_test PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()

if(CORVANE_TESTS)
  # The bar in a real window under a private X server, at scale factor 2 (device pixels are twice
  # the points), with xdotool for the pointer.
  add_test(NAME platform_linux_gtk_bar_window_test_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:platform_linux_gtk_bar_window_test>)
  set_tests_properties(platform_linux_gtk_bar_window_test_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "GDK_SCALE=2;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()

# The bar's frame benchmark (scripts/bench bar).
if(CORVANE_BENCH)
  add_executable(bench_bar ${CMAKE_SOURCE_DIR}/bench/bar_bench.cpp)
  target_link_libraries(bench_bar PRIVATE corvane benchmark::benchmark)
  set_target_properties(bench_bar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
