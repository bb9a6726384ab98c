# Cross-builds for 32-bit Windows (x86) with Debian's mingw-w64, for Notes
# installations whose nnotes.dll is 32-bit.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
