# The updater's tests against the model store's loopback HTTPS server (keys are made at test
# time with Debian's minisign).
if(CORVANE_TESTS)
  target_link_libraries(platform_linux_in_place_updater_test PRIVATE corvane_test_https_server)
endif()
