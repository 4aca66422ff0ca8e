# Installation (cmake --install) and the Debian package (cpack -G DEB).
#
#   bin/korvelt, bin/korvelt-demo-board
#   lib/korvelt/            the demo board's programs, demo_setup.sh, DEMO.SPT and DEMO.LUA
#   share/man/man1/         korvelt.1.gz, korvelt-demo-board.1.gz
#   share/doc/korvelt/      README.md
include(GNUInstallDirs)

set(KORVELT_HELPER_DIR lib/korvelt)  # korvelt-demo-board looks here, beside its bin/

# Manual pages are installed compressed, as Debian keeps them (-n: no time stamp inside,
# so that the same page makes the same package).
set(KORVELT_MAN_PAGES)
foreach(page korvelt korvelt-demo-board)
  set(page_source ${CMAKE_SOURCE_DIR}/docs/${page}.1)
  set(page_gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${page_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${page_source} > ${page_gz}
    DEPENDS ${page_source} VERBATIM)
  list(APPEND KORVELT_MAN_PAGES ${page_gz})
endforeach()
add_custom_target(korvelt_man_pages ALL DEPENDS ${KORVELT_MAN_PAGES})

install(TARGETS korvelt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/korvelt_demo_board.sh
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME korvelt-demo-board)
install(TARGETS demo_board demo_directory RUNTIME DESTINATION ${KORVELT_HELPER_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/demo_setup.sh DESTINATION ${KORVELT_HELPER_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/DEMO.SPT ${CMAKE_SOURCE_DIR}/tools/DEMO.LUA
        DESTINATION ${KORVELT_HELPER_DIR})  # demo_setup.sh copies them
install(FILES ${KORVELT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME korvelt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "KORVELT developers <korvelt@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lrzsz")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A dialling directory, a Hayes dialler (real modems on serial ports, or a\n"
    "built-in modem that dials telnet boards), ANSI, Avatar and VT52 terminal\n"
    "emulation, capture files and logs, scripts, macros, an auto dialler, XMODEM,\n"
    "YMODEM and ZMODEM transfers and IEMSI log-on, in an 80x25 terminal.")
include(CPack)
