# Settings, permissions, login item and sounds.

# The interaction sounds play on a simple PulseAudio playback stream.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
target_link_libraries(corvane_platform_linux PUBLIC PkgConfig::PULSE_SIMPLE)

# The interaction sounds ship in the resources: build/resources/sounds/<name>.wav.
file(GLOB CORVANE_SOUND_CLIPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/sounds/*.wav)
set(CORVANE_SOUND_OUTPUTS)
foreach(clip ${CORVANE_SOUND_CLIPS})
  get_filename_component(clip_name ${clip} NAME)
  set(out ${CORVANE_RESOURCES_DIR}/sounds/${clip_name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_RESOURCES_DIR}/sounds
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${clip} ${out}
    DEPENDS ${clip}
    COMMENT "Copying sound ${clip_name}")
  list(APPEND CORVANE_SOUND_OUTPUTS ${out})
endforeach()
add_custom_target(corvane_sounds ALL DEPENDS ${CORVANE_SOUND_OUTPUTS})
add_dependencies(corvane corvane_sounds)

if(CORVANE_TESTS)
  # The accessibility-bus probe against a bus of its own (the test serves a stand-in bus name).
  add_test(NAME platform_linux_accessibility_bus_probe_test_session
    COMMAND dbus-run-session -- $<TARGET_FILE:platform_linux_accessibility_bus_probe_test>)
  set_tests_properties(platform_linux_accessibility_bus_probe_test_session PROPERTIES
    TIMEOUT 600 ENVIRONMENT "CORVANE_EXPECT_SESSION_BUS=1")

  # The session check's look at a real X11 display.
  add_test(NAME platform_linux_session_check_test_xvfb
    COMMAND xvfb-run -a $<TARGET_FILE:platform_linux_session_check_test>)
  set_tests_properties(platform_linux_session_check_test_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop ENVIRONMENT "CORVANE_EXPECT_X11=1")
endif()
