# The release file of each platform, from its build:
#   cmake --build <build> --target package
# writes Html-<version>-win32.zip, -win64.zip, -linux-x86_64.tar.gz or
# -linux-arm64.tar.gz: the module users install (the very file the tests
# loaded), its platform's install notes as INSTALL.txt, the function reference
# and the licence.  scripts/release.sh makes all four.
if(WIN32)
  set(install_notes ${PROJECT_SOURCE_DIR}/docs/INSTALL-windows.txt.in)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QHTML_RELEASE_PLATFORM win64)
    set(QHTML_HOST_KIND "64-bit host application and server")
  else()
    set(QHTML_RELEASE_PLATFORM win32)
    set(QHTML_HOST_KIND "32-bit host application")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(QHTML_RELEASE_SUFFIX .zip)
else()
  set(install_notes ${PROJECT_SOURCE_DIR}/docs/INSTALL-linux.txt.in)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(QHTML_RELEASE_PLATFORM linux-arm64)
    set(QHTML_HOST_KIND "arm64")
  else()
    set(QHTML_RELEASE_PLATFORM linux-${CMAKE_SYSTEM_PROCESSOR})
    set(QHTML_HOST_KIND "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_GENERATOR TGZ)
  set(QHTML_RELEASE_SUFFIX .tar.gz)
endif()
set(QHTML_INSTALL_NOTES ${CMAKE_BINARY_DIR}/INSTALL.txt)
configure_file(${install_notes} ${QHTML_INSTALL_NOTES} @ONLY)

install(FILES $<TARGET_FILE:Html> DESTINATION .)
install(FILES ${QHTML_INSTALL_NOTES} ${PROJECT_SOURCE_DIR}/docs/functions.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)
set(CPACK_PACKAGE_NAME Html)
set(CPACK_PACKAGE_VENDOR "Quorvel Media")
set(QHTML_RELEASE_NAME Html-${PROJECT_VERSION}-${QHTML_RELEASE_PLATFORM})
set(QHTML_RELEASE_FILE ${CMAKE_BINARY_DIR}/${QHTML_RELEASE_NAME}${QHTML_RELEASE_SUFFIX})
set(CPACK_PACKAGE_FILE_NAME ${QHTML_RELEASE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
