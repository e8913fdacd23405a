# The application's windows on a real X server: what is on the screen at the start, the hub's
# own close button, a second launch.
if(CORVANE_TESTS AND TARGET Corvane)
  add_executable(screen_shot ${CMAKE_SOURCE_DIR}/tests/windows/screen_shot.cpp)
  target_link_libraries(screen_shot PRIVATE PkgConfig::GTK)
  set_target_properties(screen_shot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME windows_app_windows_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/windows/app_windows.sh $<TARGET_FILE:Corvane>
      $<TARGET_FILE:screen_shot> ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(windows_app_windows_xvfb PROPERTIES
    TIMEOUT 180 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()
