# `make install`: the program and its help in <prefix>/lib/tarnwick, links to the two programs in
# <prefix>/bin, the desktop entry, the icon in the hicolor theme (for the program and for its
# backup files), the type of backup files, the polkit action that lets the entry start Tarnwick as
# root, the manual pages and the tool's completion. Everything is one component, so `cmake
# --install --component tarnwick` writes its own manifest and leaves the one `make uninstall` reads
# alone. Without the window (TARNWICK_BUILD_GUI=OFF) only the tool and what serves it is installed.
include(GNUInstallDirs)
set(TARNWICK_INSTALL_COMPONENT tarnwick)
# A program's own files go to /usr/lib/<program> on Debian: GNUInstallDirs' library folder is the
# multiarch one, meant for shared libraries.
set(TARNWICK_PROGRAM_DESTINATION lib/tarnwick
    CACHE STRING "Where the programs, their launcher and their help are installed, below the prefix")
# polkit reads actions from <its own prefix>/share/polkit-1/actions. Debian's polkit lives in /usr
# and never looks below /usr/local, so an install there puts its action where polkit looks.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(_polkit_actions /usr/share/polkit-1/actions)
else()
    set(_polkit_actions ${CMAKE_INSTALL_FULL_DATADIR}/polkit-1/actions)
endif()
set(TARNWICK_POLKIT_ACTIONS_DIR ${_polkit_actions}
    CACHE PATH "Where the polkit action that starts Tarnwick as root is installed")
set(_share ${CMAKE_INSTALL_DATADIR})
set(_programs tarnwick-cli)
if(TARNWICK_BUILD_GUI)
    list(PREPEND _programs tarnwick)
endif()

install(TARGETS ${_programs}
    RUNTIME DESTINATION ${TARNWICK_PROGRAM_DESTINATION} COMPONENT ${TARNWICK_INSTALL_COMPONENT})

# Relative links, so the tree works under any prefix and DESTDIR.
set(_links ${PROJECT_BINARY_DIR}/install/links)
file(MAKE_DIRECTORY ${_links})
file(RELATIVE_PATH _to_programs /${CMAKE_INSTALL_BINDIR} /${TARNWICK_PROGRAM_DESTINATION})
foreach(_program IN LISTS _programs)
    file(CREATE_LINK ${_to_programs}/${_program} ${_links}/${_program} SYMBOLIC)
    install(FILES ${_links}/${_program}
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${TARNWICK_INSTALL_COMPONENT})
endforeach()

# man tarnwick, man tarnwick-cli.
if(TARNWICK_MANUAL_DIR)
    set(_pages tarnwick-cli.1.gz)
    if(TARNWICK_BUILD_GUI)
        list(PREPEND _pages tarnwick.1.gz)
    endif()
    list(TRANSFORM _pages PREPEND ${TARNWICK_MANUAL_DIR}/)
    install(FILES ${_pages}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${TARNWICK_INSTALL_COMPONENT})
endif()
# Tab completes the tool's commands, options, backup files and setting names.
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/tarnwick-cli.bash
    DESTINATION ${_share}/bash-completion/completions RENAME tarnwick-cli
    COMPONENT ${TARNWICK_INSTALL_COMPONENT})

# What `make install` builds: the installed files and nothing else (no tests).
add_custom_target(tarnwick_installable DEPENDS ${_programs})
foreach(_target tarnwick_help tarnwick_manuals)
    if(TARGET ${_target})
        add_dependencies(tarnwick_installable ${_target})
    endif()
endforeach()

if(NOT TARNWICK_BUILD_GUI)
    return()  # (from this file only: the package is described next)
endif()

if(TARGET tarnwick_help)
    install(FILES ${TARNWICK_HELP_FILE}
        DESTINATION ${TARNWICK_PROGRAM_DESTINATION} COMPONENT ${TARNWICK_INSTALL_COMPONENT})
endif()

foreach(_size IN LISTS TARNWICK_ICON_SIZES)
    install(FILES ${TARNWICK_ICON_DIR}/tarnwick-${_size}.png
        DESTINATION ${_share}/icons/hicolor/${_size}x${_size}/apps RENAME tarnwick.png
        COMPONENT ${TARNWICK_INSTALL_COMPONENT})
    install(FILES ${TARNWICK_ICON_DIR}/tarnwick-${_size}.png
        DESTINATION ${_share}/icons/hicolor/${_size}x${_size}/mimetypes
        RENAME application-x-tarnwick-backup.png COMPONENT ${TARNWICK_INSTALL_COMPONENT})
endforeach()
# What software centres list: the AppStream metadata, named by its component id as AppStream
# wants, and the screenshot it shows.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/tarnwick.metainfo.xml
    DESTINATION ${_share}/metainfo RENAME com.quorvane.tarnwick.metainfo.xml
    COMPONENT ${TARNWICK_INSTALL_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/resources/screenshots/main-window.png
    DESTINATION ${_share}/tarnwick/screenshots COMPONENT ${TARNWICK_INSTALL_COMPONENT})
# A .tkw file is a type of its own, which opens in Tarnwick (the desktop entry's MimeType).
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/tarnwick-mime.xml
    DESTINATION ${_share}/mime/packages RENAME tarnwick.xml COMPONENT ${TARNWICK_INSTALL_COMPONENT})

# The launcher, the desktop entry and the action name the installed program by its full path, and
# the prefix is known only when installing (`cmake --install --prefix`): they are written then.
set(_generated ${PROJECT_BINARY_DIR}/install/generated)
install(CODE "
    set(TARNWICK_TEMPLATES \"${PROJECT_SOURCE_DIR}/resources/desktop\")
    set(TARNWICK_GENERATED \"${_generated}\")
    set(TARNWICK_PROGRAM_DESTINATION \"${TARNWICK_PROGRAM_DESTINATION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/WriteDesktopFiles.cmake\")
    " COMPONENT ${TARNWICK_INSTALL_COMPONENT})
install(PROGRAMS ${_generated}/tarnwick-launch
    DESTINATION ${TARNWICK_PROGRAM_DESTINATION} COMPONENT ${TARNWICK_INSTALL_COMPONENT})
install(FILES ${_generated}/tarnwick.desktop
    DESTINATION ${_share}/applications COMPONENT ${TARNWICK_INSTALL_COMPONENT})
install(FILES ${_generated}/com.quorvane.tarnwick.policy
    DESTINATION ${TARNWICK_POLKIT_ACTIONS_DIR} COMPONENT ${TARNWICK_INSTALL_COMPONENT})
