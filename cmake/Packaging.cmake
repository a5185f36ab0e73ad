# Installation and the Debian package: `cmake --build <dir> --target package` makes
# rf-daemon_<version>_amd64.deb with the program, the simulator, the systemd unit (disabled),
# its options file, a desktop entry and an icon.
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
