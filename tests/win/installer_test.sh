#!/usr/bin/env bash
# The installer under wine, in a prefix of its own: silent install puts the program, its loader
# and the Start-menu shortcut in place and the installed program answers --version; silent
# uninstall removes program, shortcut and Uninstall entry and keeps the user's data directory.
# Usage: installer_test.sh <kitefin-setup.exe> <expected version>
set -euo pipefail
setup=$(readlink -f "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
export KITEFIN_WINEPREFIX
KITEFIN_WINEPREFIX=$(mktemp -d /tmp/kitefin-installer-XXXXXX)/prefix
trap 'WINEPREFIX=$KITEFIN_WINEPREFIX wineserver -k 2>/dev/null || true; rm -rf "$(dirname "$KITEFIN_WINEPREFIX")"' EXIT
run() { "$here/wine-run.sh" "$@"; }
settle() { WINEPREFIX=$KITEFIN_WINEPREFIX wineserver -w; }
fail() { echo "installer test: $*" >&2; exit 1; }
unix_path() { WINEPREFIX=$KITEFIN_WINEPREFIX "$(command -v winepath || echo winepath-stable)" -u "$1" 2>/dev/null | tr -d '\r'; }
folder() { run cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

run "$setup" /S
settle
program_dir=$(unix_path "$(folder LOCALAPPDATA)\\Programs\\kitefin")
shortcut=$(unix_path "$(folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\kitefin.lnk")
data_dir=$(unix_path "$(folder APPDATA)\\com.kitefin.orla")
for f in kitefin.exe WebView2Loader.dll uninstall.exe; do
  [[ -f $program_dir/$f ]] || fail "$f not installed in $program_dir"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
answer=$(run "$program_dir/kitefin.exe" --version | tr -d '\r')
[[ $answer == "kitefin $version" ]] || fail "installed program answered '$answer'"
run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kitefin' /v UninstallString >/dev/null ||
  fail "no Uninstall entry"

mkdir -p "$data_dir"
echo keep >"$data_dir/kitefin.db"
run "$program_dir/uninstall.exe" /S
settle
[[ ! -e $program_dir ]] || fail "program folder left behind: $(ls "$program_dir")"
[[ ! -e $shortcut ]] || fail "shortcut left behind"
if run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kitefin' >/dev/null 2>&1; then
  fail "Uninstall entry left behind"
fi
[[ $(cat "$data_dir/kitefin.db") == keep ]] || fail "the data directory was touched"
echo "installer test: passed"
