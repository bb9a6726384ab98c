# What an install and a package hold.
include(GNUInstallDirs)

if(WIN32)
  # The Windows packages are made by tools/release (make release), which
  # makes them the same bytes wherever they are built.
  install(TARGETS clockmatch RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                ${PROJECT_SOURCE_DIR}/doc/PLACING.txt
                ${PROJECT_SOURCE_DIR}/scheduled-task/clockmatch-hourly.cmd
                ${PROJECT_SOURCE_DIR}/scheduled-task/clockmatch-hourly.xml DESTINATION .)
else()
  install(TARGETS clockmatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # lib, not the multiarch libdir: the program finds it through $ORIGIN/../lib.
  install(TARGETS nnotes LIBRARY DESTINATION lib)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/clockmatch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
