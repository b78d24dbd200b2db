# Sourced by the build scripts, from the source folder. Sets how the trees are built:
# - jobs: the parallel jobs of a build, one more than the cores this process may use (a
#   compile waits on the disk now and then; the memory of a 2-core machine, 24 GB, takes it);
# - where ccache is installed (scripts/install-deps.sh installs it), every tree that CMake
#   configures from this shell compiles through it: CMake takes its compiler launcher from
#   CMAKE_<LANG>_COMPILER_LAUNCHER in the environment when it configures a tree. All trees
#   share one cache, build/ccache, which goes with the build folder. Paths under the source
#   folder are hashed relative to it, so a file compiled with the same compiler and flags in
#   two trees (the release tree and the nogui tree compile most of the core alike) is
#   compiled once; in depend mode a miss costs no preprocessor run. Without ccache the trees
#   build as before, and so they do where a launcher is set already.
jobs=$(($(nproc) + 1))
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_DIR="$PWD/build/ccache" CCACHE_BASEDIR="$PWD" CCACHE_DEPEND=1
fi
