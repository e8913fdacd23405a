# The global hot keys on a real X server: a private Xvfb (key repeat off, so that a held key
# repeats only when the test says so) with its own session bus.
if(CORVANE_TESTS)
  add_test(NAME platform_linux_x11_global_shortcuts_test_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24 -r" dbus-run-session --
      env CORVANE_EXPECT_DISPLAY=1 $<TARGET_FILE:platform_linux_x11_global_shortcuts_test>)
  set_tests_properties(platform_linux_x11_global_shortcuts_test_xvfb PROPERTIES
    TIMEOUT 120 LABELS desktop)
endif()
