# The packaged build: the executables (tavrix-xls among them) beside version.txt, dist/ (the built front end),
# icon/ and lib/libduckdb.so, plus the marker that makes a run count as production.
include(GNUInstallDirs)
install(TARGETS tavrix-cli tavrix-xls RUNTIME DESTINATION .)
if(TARGET tavrix)
  install(TARGETS tavrix RUNTIME DESTINATION .)
endif()
install(FILES version.txt DESTINATION .)
install(FILES icon/logo.png DESTINATION icon)
install(FILES ${DUCKDB_LIBRARY} DESTINATION lib RENAME libduckdb.so)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/frontend/dist/ DESTINATION dist OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/packaged-build.marker DESTINATION . RENAME .packaged-build)
