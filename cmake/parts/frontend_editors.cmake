# Dictation into the scratchpad's editors in WebKitGTK, in a private X server and bus.
if(CORVANE_TESTS)
  add_test(NAME frontend_editor_desktop_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:frontend_editor_desktop_test>)
  set_tests_properties(frontend_editor_desktop_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")
endif()
