# How the tests of the arm64 build run its programs: under qemu-aarch64
# (Debian's qemu-user), with the target's libraries from its root, through
# build-arm64/run-under-qemu.  It is the build's cross-compiling emulator, so
# add_test and gtest_discover_tests run every test program through it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(QHTML_QEMU qemu-aarch64)
# Missing qemu fails the tests when they run; it never skips them.
if(NOT QHTML_QEMU)
  set(QHTML_QEMU qemu-aarch64)
endif()
set(QHTML_QEMU_ROOT ${CMAKE_FIND_ROOT_PATH} CACHE PATH "The target's root for qemu's loader and libraries")
# The programs' paths are the build machine's own.
set(QHTML_WINE_DRIVE "")

set(QHTML_QEMU_LAUNCHER ${CMAKE_BINARY_DIR}/run-under-qemu)
# GoogleTest's death tests then fork without starting the program again, which
# the build machine could not run without qemu.
file(WRITE ${QHTML_QEMU_LAUNCHER}.in "#!/bin/sh\n# Runs a program of the arm64 build under qemu.\n"
     "export GTEST_DEATH_TEST_STYLE=fast\nexec '${QHTML_QEMU}' -L '${QHTML_QEMU_ROOT}' \"$@\"\n")
file(CHMOD ${QHTML_QEMU_LAUNCHER}.in PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
configure_file(${QHTML_QEMU_LAUNCHER}.in ${QHTML_QEMU_LAUNCHER} COPYONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QHTML_QEMU_LAUNCHER})

# Tests that start fmhost themselves (through the shell) start this script,
# which runs the arm64 fmhost under qemu.
set(QHTML_FMHOST_COMMAND ${CMAKE_BINARY_DIR}/fmhost-under-qemu)
file(WRITE ${QHTML_FMHOST_COMMAND}
     "#!/bin/sh\nexec '${QHTML_QEMU_LAUNCHER}' '${CMAKE_BINARY_DIR}/fmhost' \"$@\"\n")
file(CHMOD ${QHTML_FMHOST_COMMAND} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
