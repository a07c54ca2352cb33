# The tests of a GoogleTest program.  Natively each case is a test of its own;
# under an emulator (Wine, qemu) the whole program is one test, since every
# start of the emulator costs about a second of processor time, several
# hundred times over in a build.  The properties given apply to the whole
# program there, with at least an hour for its cases together.
function(qhtml_gtest_tests target)
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} ${ARGN})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT" "PROPERTIES")
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 3600 ${arg_PROPERTIES})
  get_test_property(${target} TIMEOUT timeout)
  if(timeout LESS 3600)
    set_tests_properties(${target} PROPERTIES TIMEOUT 3600)
  endif()
endfunction()
