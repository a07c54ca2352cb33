# Cross-compiling the Linux server's module for arm64 with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-aarch64 (qemu-user):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QHTML_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QHTML_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QHTML_CROSS_TRIPLET}-g++)

# Libraries and headers of the target from its root (libc6-dev-arm64-cross);
# programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QHTML_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
