# What `cmake --install` puts where: the game, its content, the desktop entry, icons,
# AppStream metadata and the licences. ZEPH_INSTALL_EXEDIR and ZEPH_INSTALL_DATADIR come
# from the main list (bin/ and share/zephrana, or games/ and share/games/zephrana).

# Where the project lives in public; the metadata's links and screenshots point there.
set(ZEPH_HOMEPAGE "https://github.com/zephrana/zephrana" CACHE STRING "The project's home page")
set(ZEPH_SCREENSHOT_BASE "${ZEPH_HOMEPAGE}/raw/main/packaging/screenshots" CACHE STRING
    "Address of the folder that holds packaging/screenshots/ in public")

install(TARGETS zephrana RUNTIME DESTINATION ${ZEPH_INSTALL_EXEDIR} COMPONENT game)
# The HTTP client the game loads when it plays on a server (ZEPH_INSTALL_MODULEDIR, found
# relative to the executable).
install(TARGETS zephrana-http LIBRARY DESTINATION ${ZEPH_INSTALL_MODULEDIR} COMPONENT game)
# The launcher finds bin/ on the PATH; games/ is not on every desktop session's PATH, so
# that layout (a system package, its prefix fixed) names the executable in full.
if(ZEPH_INSTALL_GAMES)
  set(ZEPH_DESKTOP_EXEC ${CMAKE_INSTALL_PREFIX}/${ZEPH_INSTALL_EXEDIR}/zephrana)
else()
  set(ZEPH_DESKTOP_EXEC zephrana)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/content/ DESTINATION ${ZEPH_INSTALL_DATADIR}/content COMPONENT game)

configure_file(${CMAKE_SOURCE_DIR}/packaging/zephrana.desktop.in ${CMAKE_BINARY_DIR}/${ZEPH_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zephrana.metainfo.xml.in ${CMAKE_BINARY_DIR}/${ZEPH_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${ZEPH_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT game)
install(FILES ${CMAKE_BINARY_DIR}/${ZEPH_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/content/icons/zephrana.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/256x256/apps RENAME ${ZEPH_APP_ID}.png COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/content/icons/zephrana.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps RENAME ${ZEPH_APP_ID}.svg COMPONENT game)

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/content/fonts/DejaVu-LICENSE.txt
              ${CMAKE_SOURCE_DIR}/content/fonts/DroidSansFallback-LICENSE.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts COMPONENT game)

# The game service's server installs beside the game when the tree builds one, as its own
# component (`cmake --install --component game` leaves it out). Deferred to the end of
# the list, so that it does not matter where the target is declared.
# A tree built for play alone (tools/play.sh builds the game and its HTTP client) has no
# server yet: the install says so in one line and puts the rest in place.
function(zeph_install_services)
  if(TARGET zephrana-server)
    install(CODE "if(NOT EXISTS \"$<TARGET_FILE:zephrana-server>\")
  message(STATUS \"Skipping zephrana-server: not built (cmake --build ${CMAKE_BINARY_DIR} --target zephrana-server builds it)\")
endif()" COMPONENT server)
    install(TARGETS zephrana-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server OPTIONAL)
  endif()
endfunction()
cmake_language(DEFER CALL zeph_install_services)
