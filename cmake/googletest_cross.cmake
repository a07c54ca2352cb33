# GoogleTest for the cross builds: the build machine's libgtest is an x86-64
# Linux library, so Debian's source package (googletest, in /usr/src/googletest) is
# compiled with the cross compilers instead.  The tests then find GTest::gtest
# and GTest::gtest_main as natively and skip find_package.
set(QHTML_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${QHTML_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QHTML_GOOGLETEST_SOURCE} (Debian: googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QHTML_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_library(GTest::gtest ALIAS gtest)

# On Windows our own main: GoogleTest's would print the test list that ctest
# reads with the C runtime's CR LF line ends, which become part of every test name.
if(WIN32)
  add_library(qhtml_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/windows/gtest_main.cpp)
  target_link_libraries(qhtml_gtest_main PUBLIC gtest)
  add_library(GTest::gtest_main ALIAS qhtml_gtest_main)
else()
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
