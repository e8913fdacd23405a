# The application shell: the built-in tray icon and the desktop test under Xvfb.

# The tray icon's PNG bytes become a generated source of the core library.
set(CORVANE_TRAY_PNG ${CMAKE_SOURCE_DIR}/src/lib/tray_icon.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVANE_TRAY_PNG})
file(READ ${CORVANE_TRAY_PNG} tray_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," tray_bytes "${tray_hex}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/tray_icon_png.cpp CONTENT
"// Generated from src/lib/tray_icon.png by cmake/parts/shell.cmake.
#include \"lib/tray_icon.hpp\"

namespace corvane::lib {
namespace {
constexpr unsigned char kTrayIconPng[] = {${tray_bytes}};
}  // namespace

std::string_view tray_icon_png() {
  return {reinterpret_cast<const char*>(kTrayIconPng), sizeof(kTrayIconPng)};
}

}  // namespace corvane::lib
")
target_sources(corvane PRIVATE ${CMAKE_BINARY_DIR}/generated/tray_icon_png.cpp)

if(CORVANE_TESTS)
  # The GTK shell with real windows, web views and pages, in a private X server and bus.
  add_test(NAME platform_linux_gtk_shell_test_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:platform_linux_gtk_shell_test>)
  set_tests_properties(platform_linux_gtk_shell_test_xvfb PROPERTIES
    TIMEOUT 300 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp")

  # The shell's window calls and floating panels on a real X server.
  add_test(NAME platform_linux_gtk_windows_test_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      $<TARGET_FILE:platform_linux_gtk_windows_test>)
  set_tests_properties(platform_linux_gtk_windows_test_xvfb PROPERTIES
    TIMEOUT 120 LABELS desktop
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
  set_tests_properties(lib_simulated_run PROPERTIES TIMEOUT 120)

  # The program itself, launched twice by the same user.
  add_test(NAME lib_second_launch_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/lib/second_launch.sh $<TARGET_FILE:Corvane>)
  set_tests_properties(lib_second_launch_xvfb PROPERTIES
    TIMEOUT 120 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")
endif()
