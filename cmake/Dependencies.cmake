# Third-party libraries. Everything comes from Debian packages except DuckDB,
# whose prebuilt library and C API header scripts/setup.sh fetches from npm.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(date REQUIRED)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# MD5 for the tokens a source derives from the date.
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)

# DuckDB: a system installation is preferred when one is found, else the npm copy.
find_library(DUCKDB_SYSTEM_LIBRARY duckdb)
find_path(DUCKDB_SYSTEM_INCLUDE duckdb.h)
if(DUCKDB_SYSTEM_LIBRARY AND DUCKDB_SYSTEM_INCLUDE)
  set(DUCKDB_LIBRARY ${DUCKDB_SYSTEM_LIBRARY})
  set(DUCKDB_INCLUDE_DIR ${DUCKDB_SYSTEM_INCLUDE})
else()
  set(DUCKDB_DIR ${CMAKE_SOURCE_DIR}/third_party/duckdb)
  set(DUCKDB_LIBRARY ${DUCKDB_DIR}/lib/libduckdb.so)
  set(DUCKDB_INCLUDE_DIR ${DUCKDB_DIR}/include)
  if(NOT EXISTS ${DUCKDB_LIBRARY} OR NOT EXISTS ${DUCKDB_INCLUDE_DIR}/duckdb.h)
    message(FATAL_ERROR "DuckDB not found in ${DUCKDB_DIR}: run scripts/setup.sh first")
  endif()
endif()
add_library(DuckDB::duckdb SHARED IMPORTED GLOBAL)
set_target_properties(DuckDB::duckdb PROPERTIES
  IMPORTED_LOCATION ${DUCKDB_LIBRARY}
  IMPORTED_SONAME libduckdb.so
  INTERFACE_INCLUDE_DIRECTORIES ${DUCKDB_INCLUDE_DIR})
message(STATUS "DuckDB: ${DUCKDB_LIBRARY}")

# The library sits beside the executables in the build tree too, so that
# binaries find it through their RPATH without environment tweaks.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/lib)
configure_file(${DUCKDB_LIBRARY} ${CMAKE_BINARY_DIR}/bin/lib/libduckdb.so COPYONLY)
