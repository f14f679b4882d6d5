# Sourced by the build scripts: when ccache is installed, compiler output is cached between runs
# in a directory outside the checkout (ccache's own default unless CCACHE_DIR is set). Keyed on
# paths relative to the checkout, so a fresh clone elsewhere still hits the cache.
# Sets `cache_launcher` to the cmake arguments that use it (empty without ccache).
cache_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
  # The precompiled headers are only reused with these.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  cache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
