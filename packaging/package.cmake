# The Debian package: `cpack -G DEB` in a Release build directory makes
# korva_<version>_<arch>.deb. Its Depends come from the shared libraries the
# programs link (dpkg-shlibdeps), never from a hand-kept list.
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.github.korva.Korva.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VENDOR "Korva")
set(CPACK_PACKAGE_CONTACT "Korva maintainers <korva@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator program of a three-axis precision cutting saw")
set(CPACK_PACKAGE_DESCRIPTION
    "Korva finds the saw's motion controller on a serial port, takes the sample, slice and\n"
    "cutting entries, runs the automatic cutting cycle slice by slice and jogs each axis by\n"
    "hand. korva-sim, a simulated controller on a pseudo-terminal, comes with it for trying\n"
    "the program without a saw.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korva_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Qt finds a platform plugin at run time, not through a linked library.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")

include(CPack)
