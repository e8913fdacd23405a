if(CORVANE_TESTS)
  # Painting sets text with Pango, whose font configuration is cached for the process's life.
  set_tests_properties(bar_bar_painter_test PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()
