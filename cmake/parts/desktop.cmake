# The X11 desktop: a GTK program with a text and a password entry that the desktop test and the
# insertion benchmark insert into, the desktop test itself in a private X server and
# accessibility bus, and the benchmark. Other people's programs are dictated into by the
# whole-application stage e2e_applications_xvfb.

if(CORVANE_TESTS OR CORVANE_BENCH)
  add_executable(entry_window ${CMAKE_SOURCE_DIR}/tests/platform/linux/entry_window.cpp)
  target_link_libraries(entry_window PRIVATE PkgConfig::GTK PkgConfig::X11LIBS)
  set_target_properties(entry_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_executable(large_tree_window ${CMAKE_SOURCE_DIR}/tests/platform/linux/large_tree_window.cpp)
  target_link_libraries(large_tree_window PRIVATE PkgConfig::GTK)
  set_target_properties(large_tree_window PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

if(CORVANE_TESTS)
  add_dependencies(platform_linux_x11_desktop_test entry_window large_tree_window)
  target_link_libraries(platform_linux_x11_desktop_test PRIVATE PkgConfig::X11LIBS)
  target_compile_definitions(platform_linux_x11_desktop_test PRIVATE
    CORVANE_ENTRY_WINDOW="$<TARGET_FILE:entry_window>"
    CORVANE_LARGE_TREE_WINDOW="$<TARGET_FILE:large_tree_window>")
  add_test(NAME platform_linux_x11_desktop_test_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:platform_linux_x11_desktop_test> --gtest_filter=-X11SelectionTest.*)
  # Its large windows take minutes to come up under the sanitizers on a loaded machine.
  set_tests_properties(platform_linux_x11_desktop_test_xvfb
    PROPERTIES TIMEOUT 1200 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
  # Terminals (xterm and a VTE terminal) with their shells, under a window manager as users run
  # them.
  add_dependencies(platform_linux_terminal_insertion_test entry_window)
  target_compile_definitions(platform_linux_terminal_insertion_test PRIVATE
    CORVANE_ENTRY_WINDOW="$<TARGET_FILE:entry_window>")
  add_test(NAME platform_linux_terminal_insertion_test_openbox_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/support/with_openbox.sh
      $<TARGET_FILE:platform_linux_terminal_insertion_test>)
  set_tests_properties(platform_linux_terminal_insertion_test_openbox_xvfb
    PROPERTIES TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
  # The selections with other programs that read them, under a window manager.
  add_test(NAME platform_linux_x11_selections_openbox_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/support/with_openbox.sh
      $<TARGET_FILE:platform_linux_x11_desktop_test> --gtest_filter=X11SelectionTest.*)
  set_tests_properties(platform_linux_x11_selections_openbox_xvfb
    PROPERTIES TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")
endif()

if(CORVANE_BENCH)
  add_executable(insertion_bench ${CMAKE_SOURCE_DIR}/bench/insertion_bench.cpp)
  target_include_directories(insertion_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(insertion_bench PRIVATE corvane)
  set_target_properties(insertion_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_executable(insertion_apps_bench ${CMAKE_SOURCE_DIR}/bench/insertion_apps_bench.cpp)
  target_include_directories(insertion_apps_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(insertion_apps_bench PRIVATE corvane)
  set_target_properties(insertion_apps_bench PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
