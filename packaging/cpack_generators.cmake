# Read by CPack once per generator: the tarball is the program's own directory, at the root of the
# archive, as the updater unpacks it in place of the running one.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_CUSTOM_INSTALL_VARIABLES "CORVANE_INSTALL_AS_BUNDLE=ON")
endif()
