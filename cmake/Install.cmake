# cmake --install: the panel with its form and logos in one program folder
# (it finds them beside itself), reachable from bin/; the simulator and the
# command-line tool in bin/; a desktop entry and an icon. CPack makes a Debian package of the same.
set(DURAX_PROGRAM_FOLDER lib/durax-tb-ridad)
# Installing (and packaging) takes what is built; it does not build everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
install(TARGETS durax-tb-ridad RUNTIME DESTINATION ${DURAX_PROGRAM_FOLDER})
install(FILES ${PROJECT_SOURCE_DIR}/resources/DURAX-TB-RidadV40.uir
              ${PROJECT_SOURCE_DIR}/resources/logo_kto.bmp
              ${PROJECT_SOURCE_DIR}/resources/logo_hd.bmp
              ${PROJECT_SOURCE_DIR}/resources/logo_vessa.bmp
        DESTINATION ${DURAX_PROGRAM_FOLDER})
install(TARGETS durax-tb-sim durax-tb-cli RUNTIME DESTINATION bin)
# bin/durax-tb-ridad -> ../lib/durax-tb-ridad/durax-tb-ridad: the program
# resolves the link and finds its folder.
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${DURAX_PROGRAM_FOLDER}/durax-tb-ridad \"\${bin}/durax-tb-ridad\" SYMBOLIC)
")
install(FILES ${PROJECT_SOURCE_DIR}/resources/durax-tb-ridad.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/durax-tb-ridad.svg DESTINATION share/icons/hicolor/scalable/apps)

# The MQTT gateway, its systemd unit and a documented example configuration.
if(DURAX_GATEWAY)
  install(TARGETS durax-tb-gateway RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/durax-tb-gateway.service DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/gateway.example.ini DESTINATION share/doc/durax-tb-gateway)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME durax-tb-ridad)
set(CPACK_PACKAGE_VENDOR "DURAX-TB-Ridad developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator and service panel for a DURAX-TB laser light-band sensor")
set(CPACK_PACKAGE_CONTACT "DURAX-TB-Ridad developers <panel@durax.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries it links (Qt, QCustomPlot) become the package's dependencies;
# the window needs a platform plugin besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
include(CPack)
