# The layer check: every #include of src/ and native/ against the layer table (scripts/check-layers).
if(CORVANE_TESTS)
  # Debian's interpreter first: a version manager's shim earlier on PATH (pyenv's) takes seconds to
  # start under load, and the cases start it sixteen times.
  find_program(CORVANE_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT CORVANE_PYTHON3)
    find_program(CORVANE_PYTHON3 NAMES python3 REQUIRED)
  endif()
  add_test(NAME layer_check COMMAND ${CORVANE_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/check-layers
    ${CMAKE_SOURCE_DIR})
  set_tests_properties(layer_check PROPERTIES TIMEOUT 600)
endif()
if(CORVANE_TESTS)
  # The check itself on small trees with known breaks.
  add_test(NAME layer_check_cases COMMAND ${CMAKE_SOURCE_DIR}/tests/layers/check_layers_test.sh
    ${CMAKE_SOURCE_DIR}/scripts/check-layers ${CORVANE_PYTHON3})
  set_tests_properties(layer_check_cases PROPERTIES TIMEOUT 600)
endif()
