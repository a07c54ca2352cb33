# What both mingw-w64 toolchain files share, once they have set
# CMAKE_SYSTEM_PROCESSOR and QHTML_MINGW_TRIPLET.
#
# The posix thread model, because the win32 one of GCC 12 has no std::mutex
# or std::this_thread; its runtime (libwinpthread) is linked statically like
# the rest of the compiler's runtime (cmake/windows.cmake).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QHTML_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QHTML_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QHTML_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${QHTML_MINGW_TRIPLET}-dlltool)

# Libraries and headers come from the target's root only; programs (python3,
# wine, objdump) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QHTML_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
