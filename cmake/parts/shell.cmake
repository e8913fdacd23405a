# The application shell: the built-in bundle icons and the desktop tests under Xvfb.

# The bundle icons' PNG bytes become a generated source of the core library, in the order the
# configuration lists them.
set(CORVANE_BUNDLE_ICONS 32x32.png 128x128.png 128x128@2x.png)
set(icon_arrays "")
set(icon_entries "")
set(icon_index 0)
foreach(icon ${CORVANE_BUNDLE_ICONS})
  set(icon_file ${CMAKE_SOURCE_DIR}/icons/${icon})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_file})
  file(READ ${icon_file} icon_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
  string(APPEND icon_arrays "constexpr unsigned char kIcon${icon_index}[] = {${icon_bytes}};\n")
  string(APPEND icon_entries
    "    {\"icons/${icon}\", {reinterpret_cast<const char*>(kIcon${icon_index}), sizeof(kIcon${icon_index})}},\n")
  math(EXPR icon_index "${icon_index} + 1")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/bundle_icons_png.cpp CONTENT
"// Generated from icons/ by cmake/parts/shell.cmake.
#include \"lib/bundle_icons.hpp\"

namespace corvane::lib {
namespace {
${icon_arrays}
const BundleIcon kBundleIcons[] = {
${icon_entries}};
}  // namespace

std::span<const BundleIcon> bundle_icons() { return kBundleIcons; }

}  // namespace corvane::lib
")
target_sources(corvane PRIVATE ${CMAKE_BINARY_DIR}/generated/bundle_icons_png.cpp)

if(CORVANE_TESTS)
  # Loading the page from the development server is refused in anything but a development build.
  add_test(NAME lib_dev_server_only_in_development_builds
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/dev-server-release
      -DCMAKE_BUILD_TYPE=Release -DCORVANE_DEV_SERVER=ON)
  set_tests_properties(lib_dev_server_only_in_development_builds PROPERTIES
    PASS_REGULAR_EXPRESSION "CORVANE_DEV_SERVER is for development \\(Debug\\) builds only")

  # The GTK shell with real windows, web views and pages, in a private X server and bus.
  add_test(NAME platform_linux_gtk_shell_test_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:platform_linux_gtk_shell_test>)
  set_tests_properties(platform_linux_gtk_shell_test_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")

  # The shell's window calls and floating panels on a real X server.
  add_test(NAME platform_linux_gtk_windows_test_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:platform_linux_gtk_windows_test>)
  set_tests_properties(platform_linux_gtk_windows_test_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")

  # The restart's exec: every inherited descriptor must be closed in the new program.
  add_executable(restart_probe ${CMAKE_SOURCE_DIR}/tests/platform/linux/restart_probe.cpp)
  set_target_properties(restart_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(platform_linux_program_restart_test restart_probe)
  target_compile_definitions(platform_linux_program_restart_test PRIVATE
    CORVANE_RESTART_PROBE="$<TARGET_FILE:restart_probe>")
endif()

if(CORVANE_TESTS AND TARGET Corvane)
  # The program itself in a simulated run: set-up, running, and a clean quit on SIGTERM.
  add_test(NAME lib_simulated_run
    COMMAND ${CMAKE_SOURCE_DIR}/tests/lib/simulated_run.sh $<TARGET_FILE:Corvane>)
  set_tests_properties(lib_simulated_run PROPERTIES TIMEOUT 600)

  # The program itself, launched twice by the same user.
  add_test(NAME lib_second_launch_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/lib/second_launch.sh $<TARGET_FILE:Corvane>)
  set_tests_properties(lib_second_launch_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")

  # The program itself, started while another client holds its default shortcut.
  add_executable(hold_shortcut ${CMAKE_SOURCE_DIR}/tests/lib/hold_shortcut.cpp)
  target_link_libraries(hold_shortcut PRIVATE PkgConfig::X11LIBS)
  set_target_properties(hold_shortcut PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME lib_taken_shortcut_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/lib/taken_shortcut.sh $<TARGET_FILE:Corvane> $<TARGET_FILE:hold_shortcut>)
  set_tests_properties(lib_taken_shortcut_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")

  # The program started over a data directory that is a symbolic link.
  add_test(NAME lib_linked_data_dir_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/lib/linked_data_dir.sh $<TARGET_FILE:Corvane>)
  set_tests_properties(lib_linked_data_dir_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop)

  # The program on a stock window manager's desktop: a setting saved while the window manager
  # holds the default shortcut, and the focus moved between the hub and another program.
  add_executable(focus-cycle ${CMAKE_SOURCE_DIR}/tests/lib/focus_cycle.cpp)
  target_link_libraries(focus-cycle PRIVATE PkgConfig::X11LIBS)
  set_target_properties(focus-cycle PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME lib_stock_desktop_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/lib/stock_desktop.sh $<TARGET_FILE:Corvane> $<TARGET_FILE:screen-text>
      $<TARGET_FILE:screen_shot> $<TARGET_FILE:focus-cycle> ${CMAKE_BINARY_DIR}/screenshots/stock-desktop)
  set_tests_properties(lib_stock_desktop_xvfb PROPERTIES
    TIMEOUT 900 LABELS desktop)
endif()
