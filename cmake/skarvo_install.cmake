# Installing the game (cmake --install, make install) and its Debian package (CPack,
# make package). The layout is the one of GNUInstallDirs with Debian's places for a
# game (see SKARVO_INSTALL_GAMESDIR in the top CMakeLists.txt); DESTDIR and the prefix
# are CMake's own. Everything goes into the one component "game", which the tests
# install into a folder of their own.

set(dist ${PROJECT_SOURCE_DIR}/dist)
set(dist_out ${PROJECT_BINARY_DIR}/dist)
set(SKARVO_PACKAGE_MAINTAINER "Skarvo Developers <skarvo@example.org>" CACHE STRING
    "Maintainer named in the Debian package and its changelog")

# The manual page and the changelog, filled in and compressed as Debian wants them
# (gzip -9n: no name, no time stamp, so every build gives the same bytes).
configure_file(${dist}/skarvo.6.in ${dist_out}/skarvo.6 @ONLY)
configure_file(${dist}/changelog.in ${dist_out}/changelog @ONLY)
set(dist_gz "")
foreach(file skarvo.6 changelog)
  add_custom_command(OUTPUT ${dist_out}/${file}.gz
    COMMAND sh -c "gzip -9n -c '${dist_out}/${file}' > '${dist_out}/${file}.gz'"
    DEPENDS ${dist_out}/${file}
    COMMENT "Compressing ${file}" VERBATIM)
  list(APPEND dist_gz ${dist_out}/${file}.gz)
endforeach()
add_custom_target(skarvo_dist ALL DEPENDS ${dist_gz})

install(TARGETS skarvo RUNTIME DESTINATION ${SKARVO_INSTALL_GAMESDIR} COMPONENT game)
install(FILES ${PROJECT_BINARY_DIR}/zzzz.saf ${PROJECT_BINARY_DIR}/stonebrook.saf
        DESTINATION ${SKARVO_INSTALL_GAMEDATADIR} COMPONENT game)
install(FILES ${dist}/skarvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
foreach(size ${SKARVO_ICON_SIZES})
  install(FILES ${SKARVO_ICON_DIR}/skarvo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME skarvo.png COMPONENT game)
endforeach()
install(FILES ${dist_out}/skarvo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(FILES ${dist}/copyright ${dist_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT game)

# The Debian package: skarvo_VERSION_ARCH.deb, its library dependencies worked out by
# dpkg-shlibdeps from what the program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarvo)
set(CPACK_PACKAGE_VENDOR "Skarvo Developers")
set(CPACK_PACKAGE_CONTACT "${SKARVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "physics motocross racing game")
set(CPACK_PACKAGE_DESCRIPTION "Race motocross bikes over dirt tracks built on height fields. Bikes and
riders are rigid bodies simulated at a fixed step, so every jump, landing and
crash follows from the physics. Race alone or against up to 159 robot riders
that learn their lines from human laps, against a recorded demo or a ghost of
the best lap, in a points series, or online on a race server. A track editor
comes with the game.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL game)
include(CPack)
