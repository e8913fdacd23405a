# The lock annotations: clang's thread-safety analysis refuses each misuse of the annotated mutex,
# and the build's own compiler takes the same file with the annotations as nothing.
if(CORVANE_TESTS)
  add_test(NAME base_thread_annotations
    COMMAND ${CMAKE_SOURCE_DIR}/tests/base/thread_annotations_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(base_thread_annotations PROPERTIES TIMEOUT 600
    ENVIRONMENT "CXX=${CMAKE_CXX_COMPILER}")
endif()
