# What the Windows build adds to the targets of the top-level CMakeLists.txt:
# the module as Html.fmx or Html.fmx64 with its string resources, importing the host library
# through our own definition file, and no runtime DLL beyond Windows' own.
enable_language(RC)

# The string table and the version as resource scripts.
configure_file(plugin/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
target_sources(Html PRIVATE plugin/strings.rc ${CMAKE_BINARY_DIR}/version.rc)
# The resource is the module's only copy of the strings: the table that other
# platforms compile in is left out.
set_source_files_properties(plugin/string_table.cpp PROPERTIES HEADER_FILE_ONLY ON)

# Our stand-in exports the operations of the definition file by those names.
target_sources(FMWrapper PRIVATE host/FMWrapper.def)
set_target_properties(FMWrapper PROPERTIES PREFIX "")

# The module links against an import library made from the definition file,
# as it would against the real host's, and not against our stand-in's build.
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES dlltool)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "dlltool not found: it comes with the mingw-w64 binutils")
  endif()
endif()
set(fmwrapper_imports ${CMAKE_BINARY_DIR}/libFMWrapper_imports.a)
add_custom_command(OUTPUT ${fmwrapper_imports}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/host/FMWrapper.def
          --dllname FMWrapper.dll --output-lib ${fmwrapper_imports}
  DEPENDS ${PROJECT_SOURCE_DIR}/host/FMWrapper.def
  COMMENT "Import library of FMWrapper.dll from host/FMWrapper.def")
add_custom_target(fmwrapper_import_library DEPENDS ${fmwrapper_imports})
add_library(FMWrapperImports INTERFACE)
target_include_directories(FMWrapperImports INTERFACE ${PROJECT_SOURCE_DIR}/host/include)
target_link_libraries(FMWrapperImports INTERFACE ${fmwrapper_imports})

get_target_property(module_libraries Html LINK_LIBRARIES)
list(TRANSFORM module_libraries REPLACE "^FMWrapper$" FMWrapperImports)
set_property(TARGET Html PROPERTY LINK_LIBRARIES ${module_libraries})
add_dependencies(Html fmwrapper_import_library)

# The module's allocation functions, which keep the large blocks it frees for
# its next calls (plugin/windows/large_blocks.h); the Windows benchmarks link
# them too.
add_library(qhtml_large_blocks OBJECT plugin/windows/large_blocks.cpp)
target_include_directories(qhtml_large_blocks PRIVATE ${PROJECT_SOURCE_DIR})
target_sources(Html PRIVATE $<TARGET_OBJECTS:qhtml_large_blocks>)

# libgcc, libstdc++ and libwinpthread linked in, so that the files need no
# DLL that a Windows machine lacks.
foreach(target IN ITEMS Html FMWrapper fmhost)
  target_link_options(${target} PRIVATE -static)
endforeach()

# On 32-bit Windows our own start file registers the module's unwind tables
# (plugin/windows/unwind_registration.c; docs/windows.md, "The compiler's
# shared runtime").  The compiler driver takes its start files from a -B
# folder first, so ours replaces the compiler's crtbegin.o there; it is built
# without unwind tables of its own.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(start_files ${CMAKE_BINARY_DIR}/start_files)
  set(unwind_registration_source ${PROJECT_SOURCE_DIR}/plugin/windows/unwind_registration.c)
  add_custom_command(OUTPUT ${start_files}/crtbegin.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${start_files}
    COMMAND ${CMAKE_C_COMPILER} -O2 -Wall -Wextra -Werror -fno-asynchronous-unwind-tables -fno-exceptions
            -c ${unwind_registration_source} -o ${start_files}/crtbegin.o
    DEPENDS ${unwind_registration_source}
    COMMENT "Start file that registers the module's unwind tables with its own libgcc")
  add_custom_target(unwind_registration DEPENDS ${start_files}/crtbegin.o)
  add_dependencies(Html unwind_registration)
  target_link_options(Html PRIVATE -B${start_files}/)
  set_property(TARGET Html APPEND PROPERTY LINK_DEPENDS ${start_files}/crtbegin.o)
endif()

# The shipped module's debug file holds its debug information whatever the
# build type; the test programs need none.
foreach(target IN ITEMS Html qhtml_core qhtml_handlers qhtml_large_blocks)
  target_compile_options(${target} PRIVATE -g)
endforeach()

# Html.fmx ships without debug information; it stays beside it in
# Html.fmx.debug, which the .gnu_debuglink section names for debuggers.  The
# code itself is the same bytes in both.
add_custom_command(TARGET Html POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:Html> $<TARGET_FILE_NAME:Html>.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:Html>.debug
          $<TARGET_FILE_NAME:Html>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:Html>
  COMMENT "Html.fmx without debug information, which goes to Html.fmx.debug")
