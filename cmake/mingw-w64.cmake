# What the Windows toolchain files share (included by i686-w64-mingw32.cmake and
# x86_64-w64-mingw32.cmake, which name the compilers and VOMAREL_MINGW_TRIPLET first).
# The target's libraries and headers come from the cross tree; programs are the host's.
# Header-only libraries (CLI11, nlohmann/json) and GoogleTest's sources are the host's: they
# are the same for every target.
set(CMAKE_FIND_ROOT_PATH /usr/${VOMAREL_MINGW_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Static programs: no run-time DLLs of the compiler to copy next to them (they import only
# the system's own DLLs). Unicode entry points, no min/max macros from <windows.h>, the
# Windows 7 API and up, and the C run-time's localtime_r/gmtime_r.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(vomarel_win32_defines
    "-DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601 -D_POSIX_THREAD_SAFE_FUNCTIONS=200112L")
set(CMAKE_C_FLAGS_INIT "${vomarel_win32_defines}")
set(CMAKE_CXX_FLAGS_INIT "${vomarel_win32_defines}")

# Every target program is started through Wine with the build tree's own prefix (made on
# first use), and Wine's debug channels silent: nothing lands in ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh
    ${CMAKE_BINARY_DIR}/wineprefix)

# No single test case is left out under Wine (vomarel_test would put them into GTEST_FILTER):
# what cannot run on Windows is left out by area, named with the reason in the root
# CMakeLists.txt.
set(VOMAREL_EMULATOR_SKIPPED_TESTS)
