# Cross-builds for Windows x86-64 with Debian's mingw-w64, for 64-bit Notes
# installations.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
