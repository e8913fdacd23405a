# The built-in front end's pages in WebKitGTK through the real shell (tests/webkit_pages; the front
# end's own tests are frontend/tests), each program in a private X server, bus and home: the hub's
# pages, the pages' storage across two starts, the appearance setting, and dictation into the
# scratchpad's editors.
if(CORVANE_TESTS)
  foreach(name hub web_storage appearance editor)
    add_test(NAME webkit_pages_${name}_desktop_xvfb
      COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
        $<TARGET_FILE:webkit_pages_${name}_desktop_test>)
    set_tests_properties(webkit_pages_${name}_desktop_xvfb PROPERTIES
      TIMEOUT 600 LABELS desktop
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")
  endforeach()
endif()
