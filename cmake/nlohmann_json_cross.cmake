# The JSON library that fmhost uses is header-only, so a cross build takes its
# headers from the build machine, but only them: putting the build machine's
# whole include folder on a Windows compile would mix in its C library.
find_path(QHTML_NLOHMANN_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT QHTML_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found on the build machine (Debian: nlohmann-json3-dev)")
endif()
set(nlohmann_headers ${CMAKE_BINARY_DIR}/nlohmann_json_headers)
file(MAKE_DIRECTORY ${nlohmann_headers})
file(CREATE_LINK ${QHTML_NLOHMANN_INCLUDE}/nlohmann ${nlohmann_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${nlohmann_headers})
