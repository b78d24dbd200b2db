# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers (the posix thread model).
# The programs and tests build; they run under a Wine that has the 64-bit loader (wine64),
# which scripts/win-test.sh does not install: CI builds and tests the 32-bit preset.
#   cmake --preset win64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(VOMAREL_MINGW_TRIPLET x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
