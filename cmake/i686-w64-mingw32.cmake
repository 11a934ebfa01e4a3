# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-i686). The processor name makes the build use SSE2 for all
# floating point, never the x87 unit.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOVA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
