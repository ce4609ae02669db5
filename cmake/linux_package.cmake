# Installing the native Linux program and packing it as a .deb: the program, its desktop
# entry (with the tray menu's commands as actions) and its icons where desktops look.
include(GNUInstallDirs)

install(TARGETS zintara RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${ZINTARA_DESKTOP_ENTRY}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN ITEMS 16 32 48 64 128 256)
  set(icon "${PROJECT_SOURCE_DIR}/resources/icons/zintara-${size}.png")
  if(EXISTS "${icon}")
    install(FILES "${icon}" RENAME zintara.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zintara)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zintara")
set(CPACK_PACKAGE_CONTACT "Zintara <zintara@zintara.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "House flies walking over the desktop")
set(CPACK_PACKAGE_DESCRIPTION
  "Animated house flies walk over the desktop, each in its own per-pixel-transparent window.\nThe program lives in the notification area and keeps three settings per user.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.zintara.example/rj/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/package")
include(CPack)
