# How the tests of the Windows build run its programs: under Wine, in a prefix
# of the build's own, through build-win/run-under-wine.  It is the build's
# cross-compiling emulator, so add_test and gtest_discover_tests run every
# test program through it, as ctest runs native ones directly.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
# 64-bit programs run under 64-bit Wine (Debian's wine64), in a 64-bit prefix.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_program(QHTML_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  set(QHTML_WINE_ARCH win64)
  set(wine_name wine64)
else()
  find_program(QHTML_WINE wine)
  set(QHTML_WINE_ARCH win32)
  set(wine_name wine)
endif()
find_program(QHTML_WINESERVER wineserver)
# Missing Wine fails the tests when they run; it never skips them.
if(NOT QHTML_WINE)
  set(QHTML_WINE ${wine_name})
endif()
if(NOT QHTML_WINESERVER)
  set(QHTML_WINESERVER wineserver)
endif()

set(QHTML_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Wine's drive for the build machine's root: the paths that the test programs
# are built with are written on it, so that Windows' own command interpreter
# and loader read them as the files of the build.
set(QHTML_WINE_DRIVE "Z:")

# A prefix of the build's own, quiet, and without offers to install Wine's
# .NET and browser engine, which would wait for a click nobody makes.
set(wine_environment
  WINEPREFIX=${QHTML_WINE_PREFIX}
  WINEARCH=${QHTML_WINE_ARCH}
  WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml=")

set(QHTML_WINE_LAUNCHER ${CMAKE_BINARY_DIR}/run-under-wine)
configure_file(${PROJECT_SOURCE_DIR}/tests/windows/run_under_wine.sh.in ${QHTML_WINE_LAUNCHER}
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QHTML_WINE_LAUNCHER})

# Test programs list their tests when ctest starts, not after each build, so
# that building needs no Wine.  The first listing may create the prefix, which
# takes up to a minute: hence DISCOVERY_TIMEOUT 600 where tests are discovered.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
