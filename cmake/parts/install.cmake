# Installing and packaging. `cmake --install` lays the program out in a prefix as Linux programs
# are: the program's own directory lib/corvane (bin/Corvane beside resources/, the speech worker
# in resources/ultra-worker where the program looks for it, and in a shared-library build the
# layers in lib/), the command bin/corvane, the desktop entry with its icons and the third-party
# notices. CPack makes a .deb of that prefix (its dependencies read from the programs) and the
# self-contained tarball whose root is the program's own directory: unpacked into a directory the
# user owns it runs from there, and the updater replaces it in place.
# The rules name targets other fragments make: they run once every fragment is read.
# The third-party notices ship in the resources (build/resources/licenses), where the Help page
# says they are.
set(CORVANE_NOTICES ${CMAKE_SOURCE_DIR}/resources/licenses/THIRD-PARTY-NOTICES.txt)
add_custom_command(OUTPUT ${CORVANE_RESOURCES_DIR}/licenses/THIRD-PARTY-NOTICES.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_RESOURCES_DIR}/licenses
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CORVANE_NOTICES}
    ${CORVANE_RESOURCES_DIR}/licenses/THIRD-PARTY-NOTICES.txt
  DEPENDS ${CORVANE_NOTICES}
  COMMENT "Copying the third-party notices")
add_custom_target(corvane_notices ALL
  DEPENDS ${CORVANE_RESOURCES_DIR}/licenses/THIRD-PARTY-NOTICES.txt)
add_dependencies(corvane corvane_notices)

# The package's maintainer, as Debian names one ("Name <address>"): the packager's DEBFULLNAME
# and DEBEMAIL when set, as Debian's own tools take them, else the source tree's git identity.
if(NOT CORVANE_DEB_MAINTAINER)
  if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(maintainer_name "$ENV{DEBFULLNAME}")
    if(maintainer_name STREQUAL "")
      set(maintainer_name "Corvane packager")
    endif()
    set(maintainer "${maintainer_name} <$ENV{DEBEMAIL}>")
  else()
    find_program(CORVANE_GIT git)
    if(CORVANE_GIT)
      execute_process(COMMAND ${CORVANE_GIT} -C ${CMAKE_SOURCE_DIR} config user.name
        OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${CORVANE_GIT} -C ${CMAKE_SOURCE_DIR} config user.email
        OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(git_name AND git_email)
      set(maintainer "${git_name} <${git_email}>")
    else()
      set(maintainer "")
    endif()
  endif()
  set(CORVANE_DEB_MAINTAINER "${maintainer}" CACHE STRING
    "Maintainer of the .deb, as \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL, else git's user)")
endif()

# The Debian changelog of this version, compressed as Debian's tools do (gzip -9n), dated from
# SOURCE_DATE_EPOCH when the build gives one.
string(TIMESTAMP CORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
find_program(CORVANE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CORVANE_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(corvane_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

function(corvane_install_rules)
if(NOT TARGET Corvane)
  return()
endif()

set(CORVANE_APP_ID sh.zarqo.velloth)
set(bundle lib/corvane)

set_target_properties(Corvane PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
install(TARGETS Corvane RUNTIME DESTINATION ${bundle}/bin)
set_target_properties(zarqo-ultra-worker PROPERTIES INSTALL_RPATH "$ORIGIN/../../lib")
install(TARGETS zarqo-ultra-worker RUNTIME DESTINATION ${bundle}/resources/ultra-worker)
# What the build placed in the resources (sounds, notices, a packager's model files), but the
# worker: its installed copy above has the install's library path.
install(DIRECTORY ${CORVANE_RESOURCES_DIR}/ DESTINATION ${bundle}/resources
  PATTERN ultra-worker EXCLUDE)

if(CORVANE_SHARED_LIBS)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" AND NOT target MATCHES "test|scripted|fake")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} LIBRARY DESTINATION ${bundle}/lib)
    endif()
  endforeach()
endif()

install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${bundle}/bin/Corvane \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/corvane\" SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${CORVANE_APP_ID}.desktop DESTINATION share/applications)
foreach(icon 32x32 128x128)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${icon}.png
    DESTINATION share/icons/hicolor/${icon}/apps RENAME ${CORVANE_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png
  DESTINATION share/icons/hicolor/256x256/apps RENAME ${CORVANE_APP_ID}.png)
install(FILES ${CORVANE_NOTICES} ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION share/doc/corvane)
# The changelog's trailer names the maintainer. A .deb whose maintainer was given to cpack
# (CORVANE_CHANGELOG_MAINTAINER, which packaging/cpack_generators.cmake sets) carries a
# changelog written for it, so that the two agree; any other install takes the build's.
install(CODE "set(CORVANE_CHANGELOG_BUILT \"${CMAKE_BINARY_DIR}/packaging/changelog\")
  set(CORVANE_CHANGELOG_IN \"${CMAKE_SOURCE_DIR}/packaging/changelog.in\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(CORVANE_CHANGELOG_DATE \"${CORVANE_CHANGELOG_DATE}\")
  set(CORVANE_GZIP \"${CORVANE_GZIP}\")")
install(CODE [[
  set(changelog "${CORVANE_CHANGELOG_BUILT}.gz")
  if(CORVANE_CHANGELOG_MAINTAINER)
    set(CORVANE_DEB_MAINTAINER "${CORVANE_CHANGELOG_MAINTAINER}")
    set(changelog "${CORVANE_CHANGELOG_BUILT}-packaged/changelog")
    configure_file("${CORVANE_CHANGELOG_IN}" "${changelog}" @ONLY)
    execute_process(COMMAND "${CORVANE_GZIP}" -9nf "${changelog}" RESULT_VARIABLE gzipped)
    if(NOT gzipped EQUAL 0)
      message(FATAL_ERROR "could not compress ${changelog}")
    endif()
    set(changelog "${changelog}.gz")
  endif()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/corvane" TYPE FILE
    FILES "${changelog}")
]])

# The tarball's install (CORVANE_INSTALL_AS_BUNDLE, which CPack sets for it) keeps only the
# program's own directory and makes it the root.
install(CODE [[
  if(CORVANE_INSTALL_AS_BUNDLE)
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(REMOVE_RECURSE "${root}/bin" "${root}/share")
    file(RENAME "${root}/lib/corvane" "${root}/corvane-bundle")
    file(REMOVE_RECURSE "${root}/lib")
    file(GLOB parts "${root}/corvane-bundle/*")
    foreach(part ${parts})
      get_filename_component(name "${part}" NAME)
      file(RENAME "${part}" "${root}/${name}")
    endforeach()
    file(REMOVE_RECURSE "${root}/corvane-bundle")
  endif()
]])

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
# Without one the tarball is still made; the .deb stops in cpack with the hint
# (packaging/cpack_generators.cmake), where the packager sees it: a quiet configure hides this.
if(CORVANE_DEB_MAINTAINER STREQUAL "")
  message(WARNING "No maintainer for the .deb: set CORVANE_DEB_MAINTAINER (\"Name <address>\"), DEBEMAIL, or git's user.email")
endif()
# CPack's DEB generator takes the contact as the maintainer.
set(CPACK_PACKAGE_CONTACT "${CORVANE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private, local voice typing")
# The extended description, in lines of at most 80 characters as Debian's tools want them. It
# says whether the package carries the speech model: without one it cannot dictate.
if(CORVANE_MODEL_FILES)
  set(model_lines
    "hold or press a key combination, speak, and the text appears. Speech is"
    "recognised on this computer by the speech model this package carries.")
else()
  set(model_lines
    "hold or press a key combination, speak, and the text appears. This package"
    "carries no speech model, so it cannot recognise speech: a package built with"
    "the published model files can.")
endif()
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Corvane types what you say into the application that has the keyboard focus:"
  ${model_lines}
  "It keeps a searchable history of dictations, a personal dictionary, snippets,"
  "a scratchpad, and a meeting note-taker that transcribes the microphone and the"
  "system's audio. It needs an X11 session.")
set(CPACK_PACKAGE_FILE_NAME "Corvane-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${bundle}/lib)
# Started by the program, not linked: the sound server, the desktop's accessibility bus and the
# emoji font the pages show.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "at-spi2-core, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, hunspell-en-us")
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_generators.cmake)
include(CPack)

if(CORVANE_TESTS)
  add_test(NAME install_debian_package
    COMMAND ${CMAKE_SOURCE_DIR}/tests/install/debian_package.sh ${CMAKE_BINARY_DIR})
  # dpkg-shlibdeps parses the sanitizer build's relocation tables (1.4 million lines for the core
  # library alone, several times over) in Perl: some 2 minutes of one core when the machine is
  # idle, and over the timeout beside the desktop tests on a loaded one. It runs alone.
  set_tests_properties(install_debian_package PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
  add_test(NAME install_installed_program_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop_session.sh
      ${CMAKE_SOURCE_DIR}/tests/install/installed_program.sh ${CMAKE_BINARY_DIR}
      $<TARGET_FILE:screen_shot> ${CMAKE_BINARY_DIR}/screenshots/install)
  set_tests_properties(install_installed_program_xvfb PROPERTIES
    TIMEOUT 600 LABELS desktop
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/desktop_ubsan.supp")
endif()
endfunction()
cmake_language(DEFER CALL corvane_install_rules)
