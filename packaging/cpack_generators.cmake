# Read by CPack once per generator: the tarball is the program's own directory, at the root of the
# archive, as the updater unpacks it in place of the running one.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_CUSTOM_INSTALL_VARIABLES "CORVANE_INSTALL_AS_BUNDLE=ON")
endif()
# A .deb needs a maintainer. A fresh account has no DEBEMAIL and no git identity for the
# configure step to find one in, and that step's output is rarely read: say here what to do.
if(CPACK_GENERATOR STREQUAL "DEB" AND "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" STREQUAL ""
   AND "${CPACK_PACKAGE_CONTACT}" STREQUAL "")
  message(FATAL_ERROR "The .deb needs a maintainer (\"Name <address>\"), and none was found "
    "(no CORVANE_DEB_MAINTAINER, DEBEMAIL or git user.name and user.email when the build was "
    "configured). Configure again with -DCORVANE_DEB_MAINTAINER=\"Name <address>\", or give "
    "cpack -D CPACK_PACKAGE_CONTACT=\"Name <address>\".")
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
  if(maintainer STREQUAL "")
    set(maintainer "${CPACK_PACKAGE_CONTACT}")
  endif()
  # The package's changelog names the same maintainer (cmake/parts/install.cmake).
  set(CPACK_CUSTOM_INSTALL_VARIABLES "CORVANE_CHANGELOG_MAINTAINER=${maintainer}")
endif()
