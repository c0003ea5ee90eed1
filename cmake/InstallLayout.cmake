# What `cmake --install` puts where (below CMAKE_INSTALL_PREFIX), and the Debian package of it.
#   bin/ftp-kestrava                                   the program
#   share/ftp-kestrava/                                help page and sound cues (from data/, see src/app)
#   share/applications/ftp-kestrava.desktop            desktop entry (window build only)
#   share/icons/hicolor/scalable/apps/ftp-kestrava.svg program icon
#   share/man/man1/ftp-kestrava.1.gz                   German manual page
#   lib/systemd/user/ftp-kestrava@.service             user service per profile (--headless)
#   share/doc/ftp-kestrava/                            copyright and changelog (for the package)
set(KESTRAVA_LINUX_DATA ${PROJECT_SOURCE_DIR}/data/linux)

if(KESTRAVA_GUI)
  install(FILES ${KESTRAVA_LINUX_DATA}/ftp-kestrava.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KESTRAVA_LINUX_DATA}/ftp-kestrava.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Compressed without a time stamp, as Debian wants manual pages.
find_program(KESTRAVA_GZIP gzip REQUIRED)
set(KESTRAVA_MAN_PAGE ${PROJECT_BINARY_DIR}/ftp-kestrava.1.gz)
add_custom_command(OUTPUT ${KESTRAVA_MAN_PAGE}
  COMMAND ${KESTRAVA_GZIP} -9 -n -c ${KESTRAVA_LINUX_DATA}/ftp-kestrava.1 > ${KESTRAVA_MAN_PAGE}
  DEPENDS ${KESTRAVA_LINUX_DATA}/ftp-kestrava.1 VERBATIM)
add_custom_target(kestrava_man_page ALL DEPENDS ${KESTRAVA_MAN_PAGE})
install(FILES ${KESTRAVA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The unit starts the program where this install puts it: the prefix is known only when installing
# (`cmake --install --prefix`, or CPack's /usr).
install(CODE "
  set(KESTRAVA_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ftp-kestrava\")
  configure_file(\"${KESTRAVA_LINUX_DATA}/ftp-kestrava@.service.in\" \"${PROJECT_BINARY_DIR}/unit/ftp-kestrava@.service\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/unit/ftp-kestrava@.service DESTINATION lib/systemd/user)

# Debian package: `cpack -G DEB` in the build folder (scripts/package.sh also runs lintian).
configure_file(${KESTRAVA_LINUX_DATA}/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(KESTRAVA_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KESTRAVA_CHANGELOG}
  COMMAND ${KESTRAVA_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/changelog > ${KESTRAVA_CHANGELOG}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(kestrava_changelog ALL DEPENDS ${KESTRAVA_CHANGELOG})
install(FILES ${KESTRAVA_LINUX_DATA}/copyright ${KESTRAVA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ftp-kestrava)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ftp-kestrava)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "FTP-Kestrava <ftp-kestrava@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a local folder mirrored on an FTP server")
# CPack puts the summary first and indents these lines beneath it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "FTP-Kestrava looks at a local folder tree at a chosen interval, uploads new
and changed files to the matching place on an FTP server and deletes there
what vanished locally. It runs as a tray program with a German user
interface, or without a window as a systemd user service.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
