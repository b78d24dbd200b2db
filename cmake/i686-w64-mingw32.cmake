# Cross-builds for 32-bit Windows with Debian's MinGW-w64 compilers (the posix thread model,
# for std::thread) and runs what the build runs (the tests, their discovery) under Wine.
#   cmake --preset win32   (or -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(VOMAREL_MINGW_TRIPLET i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
