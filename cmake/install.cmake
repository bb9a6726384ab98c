# What an install and a package hold.
include(GNUInstallDirs)

if(WIN32)
  # The program package: clockmatch.exe and how to place it beside the real
  # runtime. The simulated nnotes.dll has a package of its own, so that it is
  # never put beside the real program by accident.
  install(TARGETS clockmatch RUNTIME DESTINATION . COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/PLACING.txt DESTINATION . COMPONENT program)
  install(TARGETS nnotes RUNTIME DESTINATION . COMPONENT simulated_runtime)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program simulated_runtime)
  set(CPACK_ARCHIVE_PROGRAM_FILE_NAME clockmatch-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_SIMULATED_RUNTIME_FILE_NAME clockmatch-${PROJECT_VERSION}-win64-simulated-nnotes-for-testing)
else()
  install(TARGETS clockmatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # lib, not the multiarch libdir: the program finds it through $ORIGIN/../lib.
  install(TARGETS nnotes LIBRARY DESTINATION lib)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/clockmatch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME clockmatch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
