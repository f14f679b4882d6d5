#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: quiet, a crash ends the process instead of
# waiting in the debugger, no Mono/Gecko installs and no host browser started.
# The prefix (KITEFIN_WINEPREFIX, else one beside the program given) is made on first use, under a
# lock since tests start side by side: booted, or with KITEFIN_WINEPREFIX_TEMPLATE (a prefix made
# before) copied from it, which costs a fraction of a core instead of seconds of both.
# `wine-run.sh --prefix-only` makes the prefix and runs nothing.
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winebrowser.exe=d"
export WINEPREFIX=${KITEFIN_WINEPREFIX:-$(cd "$(dirname "$1")" && pwd)/wineprefix}
# Debian's wine64 package puts the 64-bit loader here without a command on the PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

# A copy hard-links the libraries (most of a prefix's 700 MB; wine never writes them in place) and
# copies the registry files (those it rewrites); across file systems it copies everything.
copy_prefix() {
  local from=$1 to=$2
  cp -al "$from" "$to" 2>/dev/null || { rm -rf "$to"; cp -a "$from" "$to"; }
  for reg in "$from"/*.reg; do cp --remove-destination "$reg" "$to/${reg##*/}"; done
}

make_prefix() {
  [[ -f $WINEPREFIX/system.reg ]] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [[ -f $WINEPREFIX/system.reg ]] && exit 0
    rm -rf "$WINEPREFIX" "$WINEPREFIX.tmp"
    local template=${KITEFIN_WINEPREFIX_TEMPLATE:-}
    if [[ -n $template && -f $template/system.reg ]]; then
      copy_prefix "$template" "$WINEPREFIX.tmp"
      mv "$WINEPREFIX.tmp" "$WINEPREFIX"
    else
      "$wine" wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
}

make_prefix
[[ ${1:-} == --prefix-only ]] && exit 0
exec "$wine" "$@"
