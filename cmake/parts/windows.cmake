# The application's windows on a real X server: what is on the screen at the start, the close
# control of the hub's title area, a second launch.
if(CORVANE_TESTS AND TARGET Corvane)
  add_executable(screen_shot ${CMAKE_SOURCE_DIR}/tests/windows/screen_shot.cpp)
  target_link_libraries(screen_shot PRIVATE PkgConfig::GTK)
  set_target_properties(screen_shot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME windows_app_windows_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/windows/app_windows.sh $<TARGET_FILE:Corvane>
      $<TARGET_FILE:screen_shot> ${CMAKE_BINARY_DIR}/screenshots $<TARGET_FILE:screen-text>)
  set_tests_properties(windows_app_windows_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()

if(CORVANE_TESTS)
  # The hub's title area with the built-in pages on a real X server: without a window manager,
  # and under openbox.
  add_test(NAME windows_hub_chrome_desktop_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:windows_hub_chrome_desktop_test>)
  add_test(NAME windows_hub_chrome_desktop_openbox_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/support/with_openbox.sh
      $<TARGET_FILE:windows_hub_chrome_desktop_test>)
  set_tests_properties(windows_hub_chrome_desktop_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop ENVIRONMENT
    "CORVANE_CHROME_SESSION=no-wm;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
  set_tests_properties(windows_hub_chrome_desktop_openbox_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop ENVIRONMENT
    "CORVANE_CHROME_SESSION=openbox;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()

if(CORVANE_TESTS)
  # The session's notice across the top of the hub, on a real X server.
  add_test(NAME windows_hub_notice_desktop_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:windows_hub_notice_desktop_test>)
  set_tests_properties(windows_hub_notice_desktop_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()
