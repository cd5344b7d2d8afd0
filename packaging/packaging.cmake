# Install rules and the two Debian packages (scripts/package.sh builds them):
#   qepconsole: the console, qepbrand, the desktop entry, the icons and the host agent's
#               user unit
#   qepserver:  the relay server, its systemd unit, the default config, a system user
# Both take their runtime libraries' packages as Depends from dpkg-shlibdeps.
include(GNUInstallDirs)
set(QEP_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS qepconsole qepbrand RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
install(FILES ${QEP_PACKAGING_DIR}/console/qepconsole.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT console)
# The host agent of unattended remote-access hosts, a user service.
install(FILES ${QEP_PACKAGING_DIR}/console/qepconsole-host-agent.service
        DESTINATION /usr/lib/systemd/user COMPONENT console)
install(FILES ${PROJECT_SOURCE_DIR}/docs/remote_access.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qepconsole COMPONENT console)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${QEP_PACKAGING_DIR}/icons/qepconsole-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME qepconsole.png COMPONENT console)
endforeach()
install(FILES ${QEP_PACKAGING_DIR}/icons/qepconsole.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT console)

install(TARGETS qepserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
# Debian 12 keeps the units of packages under /lib, wherever the program goes.
install(FILES ${QEP_PACKAGING_DIR}/server/qepserver.service
        DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${QEP_PACKAGING_DIR}/server/qepserver.conf
        DESTINATION /etc/qepserver COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/docs/operations.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qepserver COMPONENT server)

# Each package's copyright and changelog, as Debian wants them in its doc folder.
foreach(package qepconsole qepserver)
  if(package STREQUAL qepconsole)
    set(component console)
  else()
    set(component server)
  endif()
  set(PACKAGE ${package})
  set(VERSION ${PROJECT_VERSION})
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/${package}/changelog)
  configure_file(${QEP_PACKAGING_DIR}/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
                     COMMAND gzip -9nf -k ${changelog}
                     DEPENDS ${changelog})
  add_custom_target(${package}_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz ${QEP_PACKAGING_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qepworks)
set(CPACK_PACKAGE_VENDOR "QEPWORKS team")
set(CPACK_PACKAGE_CONTACT "QEPWORKS team <team@qepworks.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL console server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qepworks.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME qepconsole)
# The first line is the summary; CPack indents the others as Debian wants.
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION
    "remote-support console of the QEPWORKS system\nThe operator console: shows and controls a partner's screen, transfers\nfiles and talks through a QEPWORKS relay server. The same program runs\nthe partner side (--join CODE). With qepbrand, which customises a copy.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME qepserver)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "relay server of the QEPWORKS remote-support system\nRelays every session between operator consoles and their partners over\nHTTP and a fast TCP port, keeps its operators in an SQLite database under\n/var/lib/qepserver and runs as a hardened systemd service configured in\n/etc/qepserver/qepserver.conf.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${QEP_PACKAGING_DIR}/server/conffiles ${QEP_PACKAGING_DIR}/server/postinst
    ${QEP_PACKAGING_DIR}/server/prerm ${QEP_PACKAGING_DIR}/server/postrm)
include(CPack)
