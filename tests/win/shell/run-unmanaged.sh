#!/usr/bin/env bash
# Runs a program under wine (tests/win/wine-run.sh) in a prefix where wine places the windows
# itself: Xvfb runs no window manager, and wine would wait up to 2 s for one whenever a window
# left to the manager is hidden or goes. Set while no wine runs in the prefix: wine's desktop
# process reads it once, when it starts.
set -euo pipefail
wine_run=$(cd "$(dirname "$0")/.." && pwd)/wine-run.sh
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
WINEPREFIX=$KITEFIN_WINEPREFIX wineserver -w
exec "$wine_run" "$@"
