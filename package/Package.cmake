# What the Debian package installs, and how CPack builds it (scripts/package.sh).
include(GNUInstallDirs)

set(STATION_PACKAGE_NAME brisca)
set(STATION_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${STATION_PACKAGE_NAME})
set(PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/package)

# The program and the simulated board pair, in its private folder, are installed with their targets.
install(FILES ${CMAKE_SOURCE_DIR}/package/brisca.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/package/brisca.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/package/station.conf DESTINATION /etc/xdg/Brisca)

# The manual page is the program's own --help and --version, so the two never differ.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
    set(MAN_PAGE ${PACKAGE_BUILD_DIR}/brisca.1)
    add_custom_command(
        OUTPUT ${MAN_PAGE}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_BUILD_DIR}
        COMMAND ${HELP2MAN} --no-info --section=1 --source=Brisca
                --name=test\ USB\ digital-I/O\ boards\ against\ a\ reference\ board
                --output=${MAN_PAGE} $<TARGET_FILE:brisca>
        COMMAND ${GZIP} -9nf ${MAN_PAGE}
        DEPENDS brisca
        COMMENT "Writing the manual page from brisca --help"
        VERBATIM)
    add_custom_target(manpage ALL DEPENDS ${MAN_PAGE}.gz)
    install(FILES ${MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

configure_file(${CMAKE_SOURCE_DIR}/package/changelog.in ${PACKAGE_BUILD_DIR}/changelog @ONLY)
add_custom_command(
    OUTPUT ${PACKAGE_BUILD_DIR}/changelog.gz
    COMMAND ${GZIP} -9nkf ${PACKAGE_BUILD_DIR}/changelog
    DEPENDS ${PACKAGE_BUILD_DIR}/changelog
    VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PACKAGE_BUILD_DIR}/changelog.gz)
install(FILES ${PACKAGE_BUILD_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/package/copyright
              ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/scripts/line-postgres.sql
        DESTINATION ${STATION_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${STATION_DOCDIR}/docs)

# dpkg wants every file under /etc listed as a conffile: a user's edits survive an upgrade and a removal.
file(WRITE ${PACKAGE_BUILD_DIR}/conffiles "/etc/xdg/Brisca/station.conf\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${STATION_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brisca station developers")
set(CPACK_PACKAGE_CONTACT "Brisca station developers <brisca-station@line.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "production test station for USB digital-I/O boards")
# The summary is the first line; then lines that fit dpkg's 80 columns.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Brisca Fast Production Test drives patterns between a known-good reference\n"
    "board and the board under test, joined port to port, and shows PASS or FAIL\n"
    "with a results log. Its runs are kept in a SQLite file or in a PostgreSQL\n"
    "server that a line of stations shares, with a History window and reports.\n"
    "A simulated board pair comes with it, for training and for checks.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# Plugins that no linker sees: Qt's database drivers and its windowing on X11 and Wayland.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PACKAGE_BUILD_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PACKAGE_BUILD_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
