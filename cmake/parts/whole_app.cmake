# The whole application as a user runs it, under Xvfb with a window manager, a tray host and a
# private sound server: the real program (built with the packaged test model's manifest, so that
# the tiny model installs from its resources), the real worker, and another application's text
# entry to dictate into.
if((CORVANE_TESTS OR CORVANE_BENCH) AND TARGET Corvane)
  set(packaged ${CMAKE_BINARY_DIR}/tests/packaged-model)
  set(whole ${CMAKE_BINARY_DIR}/whole-app)
  # The program finds its resources beside its own directory: whole-app/bin and whole-app/resources.
  add_executable(corvane-whole-app ${CMAKE_SOURCE_DIR}/src/main.cpp ${packaged}/builtin_manifest.cpp)
  target_link_libraries(corvane-whole-app PRIVATE corvane)
  set_target_properties(corvane-whole-app PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${whole}/bin OUTPUT_NAME Corvane)
  add_custom_command(OUTPUT ${whole}/resources.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${whole}/resources
    COMMAND ${CMAKE_COMMAND} -E make_directory ${whole}/resources/ultra-worker
    # As a packager's build places the model files (CORVANE_MODEL_FILES).
    COMMAND corvane-manifest-source ${packaged}/manifest.json ${whole}/manifest-check.cpp
      ${packaged}/files ${whole}/resources
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:zarqo-ultra-worker>
      ${whole}/resources/ultra-worker/zarqo-ultra-worker
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${CORVANE_RESOURCES_DIR}/sounds
      ${whole}/resources/sounds
    COMMAND ${CMAKE_COMMAND} -E touch ${whole}/resources.stamp
    DEPENDS ${packaged}/manifest.json zarqo-ultra-worker corvane-manifest-source
    COMMENT "Placing the whole-application test's resources"
    VERBATIM)
  add_custom_target(corvane-whole-app-resources DEPENDS ${whole}/resources.stamp)
  add_dependencies(corvane-whole-app corvane-whole-app-resources)

  add_executable(screen-text ${CMAKE_SOURCE_DIR}/tests/e2e/screen_text.cpp)
  target_link_libraries(screen-text PRIVATE PkgConfig::ATSPI PkgConfig::GTK PkgConfig::X11LIBS)
  set_target_properties(screen-text PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  add_executable(write-tiny-input ${CMAKE_SOURCE_DIR}/tests/e2e/write_tiny_input.cpp)
  target_link_libraries(write-tiny-input PRIVATE corvane corvane_test_model)
  set_target_properties(write-tiny-input PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

endif()

if(CORVANE_TESTS AND TARGET Corvane)
  # One stage: tests/e2e/SCRIPT run alone in a desktop session of its own, with the program, the
  # other application's entry and the helpers; its screenshots in build/screenshots/SHOTS. The
  # limit only catches a hang: each step waits for its own condition with a deadline, and under a
  # loaded machine's sanitizer build a stage takes many minutes. ARGS go before the usual ones,
  # ENVIRONMENT joins the sanitizers' settings.
  function(corvane_whole_app_stage name script shots timeout)
    cmake_parse_arguments(PARSE_ARGV 4 stage "" "" "ARGS;ENVIRONMENT")
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
        ${CMAKE_SOURCE_DIR}/tests/e2e/${script} ${stage_ARGS} $<TARGET_FILE:corvane-whole-app>
        $<TARGET_FILE:entry_window> $<TARGET_FILE:write-tiny-input> $<TARGET_FILE:screen_shot>
        ${CMAKE_BINARY_DIR}/screenshots/${shots} $<TARGET_FILE:screen-text>)
    list(APPEND stage_ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")
    set_tests_properties(${name} PROPERTIES
      TIMEOUT ${timeout} LABELS desktop ENVIRONMENT "${stage_ENVIRONMENT}")
  endfunction()
  # The first start's onboarding under the stock window manager, the shortcut, Escape, a lost
  # microphone, the tray, a relaunch and a meeting (tests/e2e/dictation.sh).
  corvane_whole_app_stage(e2e_dictation_xvfb dictation.sh e2e 1500)
  # A longer stretch of use (tests/e2e/long_use.sh), under openbox and under a second window
  # manager, icewm in its stock configuration, whose own taskbar holds the tray (and goes away and
  # comes back with it when it starts again).
  corvane_whole_app_stage(e2e_long_use_xvfb long_use.sh e2e-long-use 2400)
  corvane_whole_app_stage(e2e_long_use_icewm_xvfb long_use.sh e2e-long-use-icewm 2400
    ENVIRONMENT CORVANE_WINDOW_MANAGER=icewm)
  # Dictation into every kind of program (tests/e2e/applications.sh), and the same with a
  # clipboard manager reading every new selection through the whole stage.
  corvane_whole_app_stage(e2e_applications_xvfb applications.sh e2e-applications 1500)
  corvane_whole_app_stage(e2e_applications_clipboard_manager_xvfb applications.sh
    e2e-applications-clipboard-manager 1500 ARGS --clipboard-manager)
endif()
