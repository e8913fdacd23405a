# The set-up scripts' own decisions, checked with fake programs (nothing is installed).
if(CORVANE_TESTS)
  add_test(NAME scripts_setup_node COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/setup_node_test.sh
    ${CMAKE_SOURCE_DIR}/scripts/setup-node)
  set_tests_properties(scripts_setup_node PROPERTIES TIMEOUT 600)
endif()

if(CORVANE_TESTS)
  add_test(NAME scripts_package_lock COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/package_lock_test.sh
    ${CMAKE_SOURCE_DIR}/scripts/lib)
  set_tests_properties(scripts_package_lock PROPERTIES TIMEOUT 600)
endif()
