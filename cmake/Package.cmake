# `make deb`: a Debian package of what `cmake --install` lays out, made by CPack's DEB generator
# from the build at hand, with dpkg-shlibdeps naming the libraries it links. CPack was chosen over
# a debian/ folder built by dpkg-buildpackage because it packages the build the tests just ran,
# through the one set of install rules `make install` uses, without a second build.
#
# The icon, MIME and desktop caches are refreshed by the triggers of the packages that own them
# (hicolor-icon-theme, shared-mime-info, desktop-file-utils), which watch the folders installed to.
set(_doc ${PROJECT_BINARY_DIR}/package/doc)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${_doc}/changelog @ONLY)
add_custom_command(OUTPUT ${_doc}/changelog.gz
    COMMAND gzip -9nc ${_doc}/changelog > ${_doc}/changelog.gz
    DEPENDS ${_doc}/changelog)
add_custom_target(tarnwick_package_doc ALL DEPENDS ${_doc}/changelog.gz)
add_dependencies(tarnwick_installable tarnwick_package_doc)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${_doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick COMPONENT ${TARNWICK_INSTALL_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "${TARNWICK_COMPANY}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The polkit action may be installed to an absolute folder: everything is staged below DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backup program with its own archive format")
# The extended description; CPack puts the summary before it and a blank before each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarnwick backs up the drives, folders and files ticked in a tree into one
archive file (.tkw), with filters by date, size, type and words, opens a
backup again in a second tree and restores what is ticked there, to the
original paths or below a chosen folder. Every decision is a line in its log.
.
The package holds the window (tarnwick, started as root through polkit) and
the command-line tool tarnwick-cli, for scripts and servers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane Software <support@quorvane-software.example>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.quorvane-software.example")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARNWICK_BUILD_GUI)
    # The desktop entry starts the window through pkexec; help.chm opens in a CHM viewer.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xchm | kchmviewer, xdg-utils")
endif()
set(CPACK_COMPONENTS_ALL ${TARNWICK_INSTALL_COMPONENT})
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
