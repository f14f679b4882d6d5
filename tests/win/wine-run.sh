#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: quiet, a crash ends the process instead of
# waiting in the debugger, no Mono/Gecko installs and no host browser started. The prefix
# (KITEFIN_WINEPREFIX, else one beside the program given) is made once, under a lock, since tests
# start side by side.
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winebrowser.exe=d"
export WINEPREFIX=${KITEFIN_WINEPREFIX:-$(cd "$(dirname "$1")" && pwd)/wineprefix}
# Debian's wine64 package puts the 64-bit loader here without a command on the PATH.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      "$wine" wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
