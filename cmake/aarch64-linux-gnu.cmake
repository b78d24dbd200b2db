# Cross-builds for 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and
# runs what the build runs (the tests, the manual page's --help) under qemu-aarch64 (Debian's
# qemu-user), with the target's C and C++ libraries from the cross sysroot.
#   cmake --preset aarch64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(VOMAREL_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
# The cross compiler's own C and C++ libraries are in the sysroot; the libraries it has no
# cross package of (SQLite, OpenSSL) are Debian's arm64 ones, installed multiarch into
# /usr/lib/aarch64-linux-gnu (scripts/cross-test.sh adds the architecture).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${VOMAREL_AARCH64_SYSROOT} /)
# pkg-config (which FindOpenSSL asks first) reads the target's .pc files, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Programs are the host's; libraries only the target's. Headers and package files may be the
# host's too: the ones used this way (CLI11, GoogleTest's sources) are the same for every
# architecture.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No binfmt registration is assumed: every target program is started through the emulator,
# by way of the target's dynamic loader from the sysroot. Not with qemu's -L: that looks up
# every absolute path in the sysroot first, so "/" itself opens the sysroot's folder and a
# walk from the root, or a cure's folders opened from the root down, see the wrong tree.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64
    ${VOMAREL_AARCH64_SYSROOT}/lib/ld-linux-aarch64.so.1
    --library-path ${VOMAREL_AARCH64_SYSROOT}/lib:/usr/lib/aarch64-linux-gnu:/lib/aarch64-linux-gnu)

# The test cases that cannot pass under qemu-user, left out of every test run through it
# (vomarel_test puts them into GTEST_FILTER); they run in every native build:
# - a test that starts its own binary again through /proc/self/exe: the kernel cannot run
#   an aarch64 program without binfmt registration;
# - the bind-mount cases: qemu 7.2 answers statx with STATX_MNT_ID set but the mount id 0,
#   so no mount can be told from another;
# - the hang-up disposition read from /proc/<pid>/status: qemu keeps the program's signal
#   dispositions itself, the kernel shows qemu's;
# - the folder swapped during the cure: its rounds expect the walk to meet the folder before
#   the attacker swaps it, which the emulator's pace does not keep to.
set(VOMAREL_EMULATOR_SKIPPED_TESTS
  DriveTable.FirstUseReadsTheEnvironment
  TempTree.FoldersOfATestProcessThatDiedAreRemovedByTheNext
  Tree.ABindMountOfAFolderOutsideTheTreeIsNotEntered
  FileFindTest.ABindMountOfTheSameFileSystemIsLeftOut
  CliRun.ABindMountInsideTheTreeIsNotEntered
  CliOutput.HangupIgnoredAtStartAsByNohupStaysIgnored
  CliRace.AFolderSwappedForALinkDuringTheCureChangesNothingOutsideTheTree)
