# Installation and the Debian package: `cmake --build <dir> --target package` makes
# rf-daemon_<version>_amd64.deb with the program, the simulator, the systemd unit (disabled),
# its options file, a desktop entry, an icon and the manual pages.
include(GNUInstallDirs)
install(TARGETS rf-daemon rf-modem-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES deploy/rf-daemon.service DESTINATION lib/systemd/system)
install(FILES deploy/rf-daemon.default DESTINATION /etc/default RENAME rf-daemon)
install(FILES deploy/rf-daemon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES deploy/rf-daemon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Register maps for the meter types the program knows, and commented examples to adapt.
install(DIRECTORY maps/ DESTINATION ${CMAKE_INSTALL_DATADIR}/rf-daemon/maps)
# Prometheus alert rules and scrape configurations, Grafana dashboards.
install(DIRECTORY monitoring/ DESTINATION ${CMAKE_INSTALL_DATADIR}/rf-daemon/monitoring)
# The manual pages, compressed as Debian keeps them.
foreach(page rf-daemon.1 rf-daemon.opt.5)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}
                             > ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page})
  list(APPEND man_pages ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rf-daemon)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "RF daemon developers <rf-daemon@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "TCP bridge, management and survey of a 2.4 GHz IEEE 802.15.4 modem network")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan does not find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/deploy/conffiles)
include(CPack)
