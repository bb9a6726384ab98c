# What an install holds, on Linux. The Windows packages are made by
# tools/release (make release), which makes them the same bytes wherever they
# are built.
include(GNUInstallDirs)

install(TARGETS clockmatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# lib, not the multiarch libdir: the program finds it through $ORIGIN/../lib.
install(TARGETS nnotes LIBRARY DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/doc/clockmatch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
