#!/usr/bin/env bash
# The installer under wine (on a display: the programs open windows), in a prefix of its own:
#  1. silent install: program, loader, Start-menu shortcut with the AppUserModelID, Uninstall
#     entry; the installed program answers --version;
#  2. a newer installer over the running program: it quits with status 0 before its file is
#     replaced; the shortcut, a present Run value and the data directory stay as they were;
#  3. a program that will not quit: after 10 s the install fails with nothing replaced; once it is
#     gone the install goes through and an absent Run value stays absent;
#  4. silent uninstall while the program runs: it quits; program, shortcut, Uninstall entry and Run
#     value go, the data directory stays.
# The newer installer is made here from the same script: another version and a program file with
# bytes appended (the same program, a different file). Wine's shell link drops the properties it is
# given, so the prefix's shell link is shortcut_recorder.dll, which hands everything on to wine's
# and records the properties it is told.
# Usage: installer_test.sh <kitefin-setup.exe> <version> <kitefin.nsi> <folder of kitefin.exe>
#        <running_program.exe> <shortcut_recorder.dll>
set -euo pipefail
setup=$(readlink -f "$1")
version=$2
nsi=$3
program_build_dir=$4
running_program=$(readlink -f "$5")
shortcut_recorder=$(readlink -f "$6")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kitefin-installer-XXXXXX)
export KITEFIN_WINEPREFIX=$work/prefix
started=()
cleanup() {
  for pid in "${started[@]}"; do { kill -9 "$pid" && wait "$pid"; } 2>/dev/null || true; done
  WINEPREFIX=$KITEFIN_WINEPREFIX wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

run() { "$here/wine-run.sh" "$@"; }
fail() { echo "installer test: $*" >&2; exit 1; }
unix_path() { WINEPREFIX=$KITEFIN_WINEPREFIX "$(command -v winepath || echo winepath-stable)" -u "$1" 2>/dev/null | tr -d '\r'; }
folder() { run cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

# Polls a command until it succeeds, for at most $2 seconds.
wait_until() {
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "waited ${limit} s in vain for: $what"
    sleep 0.2
  done
}

# Starts a Windows program in the background; its pid (wine-run.sh execs the program) is the last
# of `started`.
start() {
  "$here/wine-run.sh" "$@" >>"$work/programs.log" 2>&1 &
  started+=("$!")
}
ended() { ! kill -0 "$1" 2>/dev/null; }
# The exit status of a started program that has ended.
status_of() {
  local status=0
  wait "$1" || status=$?
  echo "$status"
}
running_windows() { run "$running_program" count | tr -d '\r'; }
running_window_count_is() { [[ $(running_windows) == "$1" ]]; }

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kitefin'
run_value() { run reg query "$run_key" /v kitefin 2>/dev/null | tr -d '\r' | grep -i 'kitefin.*REG_SZ' || true; }
display_version() { run reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ {print $3}'; }
# The data directory: none of its files may go, and the user's own file stays as it was (the
# program itself may still write its store while it quits).
data_files() { (cd "$data_dir" && find . -type f | sort); }
check_data_kept() {
  local files_before=$1 step=$2 lost
  lost=$(comm -23 <(echo "$files_before") <(data_files))
  [[ -z $lost ]] || fail "$step removed from the data directory: $lost"
  [[ $(cat "$data_dir/notes.txt") == keep ]] || fail "$step changed a file of the data directory"
}

# Windows paths of host files: wine shows the host's root as Z:.
windows_path() { echo "Z:${1//\//\\}"; }
journal=$work/shortcut-journal.txt
export KITEFIN_SHORTCUT_JOURNAL
KITEFIN_SHORTCUT_JOURNAL=$(windows_path "$journal")
: >"$journal"
app_id=com.kitefin.orla
app_id_key='{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3},5' # PKEY_AppUserModel_ID
vt_lpwstr=31

# The last install gave the shortcut the AppUserModelID, committed and saved it. Where the shell
# link keeps properties (not wine's), the shortcut's property store holds the id as UTF-16LE text.
check_shortcut_app_id() {
  local told want
  told=$(tr -d '\r' <"$journal")
  want=$(printf 'set\t%s\t%s\t%s\ncommit\nsave\t%s\t0x00000000' "$app_id_key" "$vt_lpwstr" "$app_id" "$shortcut_windows")
  [[ $told == *"$want"* ]] || fail "the shortcut was not given the AppUserModelID; the shell link was told: $told"
  local bytes id_utf16
  bytes=$(od -An -tx1 -v "$shortcut" | tr -d ' \n')
  id_utf16=$(printf '%s' "$app_id" | iconv -t UTF-16LE | od -An -tx1 -v | tr -d ' \n')
  # 0xA0000009: a PropertyStoreDataBlock's signature.
  [[ $bytes != *090000a0* || $bytes == *"$id_utf16"* ]] || fail "the shortcut's property store has no $app_id"
}

run reg add 'HKLM\Software\Classes\CLSID\{00021401-0000-0000-C000-000000000046}\InprocServer32' \
  /ve /d "$(windows_path "$shortcut_recorder")" /f >/dev/null
run reg add 'HKLM\Software\Classes\CLSID\{00021401-0000-0000-C000-000000000046}\InprocServer32' \
  /v ThreadingModel /d Both /f >/dev/null

# 1. A fresh install.
run "$setup" /S || fail "the installer failed"
program_dir=$(unix_path "$(folder LOCALAPPDATA)\\Programs\\kitefin")
shortcut_windows="$(folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\kitefin.lnk"
shortcut=$(unix_path "$shortcut_windows")
data_dir=$(unix_path "$(folder APPDATA)\\com.kitefin.orla")
for f in kitefin.exe WebView2Loader.dll uninstall.exe; do
  [[ -f $program_dir/$f ]] || fail "$f not installed in $program_dir"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
check_shortcut_app_id
answer=$(run "$program_dir/kitefin.exe" --version | tr -d '\r')
[[ $answer == "kitefin $version" ]] || fail "installed program answered '$answer'"
[[ $(display_version) == "$version" ]] || fail "no Uninstall entry for $version"

next_version=$version.1
mkdir -p "$work/next"
cp "$program_build_dir/kitefin.exe" "$program_build_dir/WebView2Loader.dll" "$work/next/"
printf 'kitefin installer test: the newer build\n' >>"$work/next/kitefin.exe"
makensis -V1 -DVERSION="$next_version" -DPROGRAM_DIR="$work/next" -DOUTFILE="$work/kitefin-setup-next.exe" "$nsi" >/dev/null
next_setup=$work/kitefin-setup-next.exe

# 2. The newer installer while the program runs, with a start-at-login entry and some data.
mkdir -p "$data_dir"
echo keep >"$data_dir/notes.txt"
run reg add "$run_key" /v kitefin /t REG_SZ /d "\"C:\\somewhere\\kitefin.exe\" --autostart" /f >/dev/null
run_before=$(run_value)
[[ -n $run_before ]] || fail "could not set the Run value"
start "$program_dir/kitefin.exe"
program=${started[-1]}
wait_until "the installed program's running-window" 90 running_window_count_is 1
data_before=$(data_files)
: >"$journal"
run "$next_setup" /S || fail "the installer over the running program failed (status $?)"
wait_until "the running program to end" 30 ended "$program"
[[ $(status_of "$program") == 0 ]] || fail "the running program did not end with status 0"
cmp -s "$work/next/kitefin.exe" "$program_dir/kitefin.exe" || fail "the program file was not replaced"
[[ $(display_version) == "$next_version" ]] || fail "the Uninstall entry still says $(display_version)"
[[ -f $shortcut ]] || fail "the upgrade lost the shortcut"
check_shortcut_app_id
[[ $(run_value) == "$run_before" ]] || fail "the upgrade changed the Run value: '$(run_value)'"
check_data_kept "$data_before" "the upgrade"

# 3. A program that does not quit: the install gives up after 10 s and replaces nothing.
run reg delete "$run_key" /v kitefin /f >/dev/null
start "$running_program" stays
stubborn=${started[-1]}
wait_until "the stubborn program's running-window" 60 running_window_count_is 1
began=$SECONDS
if run "$setup" /S; then fail "the installer went on while the program was running"; fi
((SECONDS - began >= 9)) || fail "the installer gave up after $((SECONDS - began)) s, before the program had 10 s"
cmp -s "$work/next/kitefin.exe" "$program_dir/kitefin.exe" || fail "the failed install replaced the program file"
[[ $(display_version) == "$next_version" ]] || fail "the failed install rewrote the Uninstall entry"
kill -9 "$stubborn"
{ wait "$stubborn"; } 2>/dev/null || true
wait_until "the stubborn program to end" 30 running_window_count_is 0
run "$setup" /S || fail "the installer failed with nothing running"
cmp -s "$program_build_dir/kitefin.exe" "$program_dir/kitefin.exe" || fail "the program file was not replaced"
[[ -z $(run_value) ]] || fail "the install added a Run value: '$(run_value)'"

# 4. Uninstalling while the program runs. The uninstaller goes on from a copy of itself.
run reg add "$run_key" /v kitefin /t REG_SZ /d "\"C:\\somewhere\\kitefin.exe\"" /f >/dev/null
start "$program_dir/kitefin.exe"
program=${started[-1]}
wait_until "the installed program's running-window" 90 running_window_count_is 1
data_before=$(data_files)
run "$program_dir/uninstall.exe" /S || fail "the uninstaller failed"
wait_until "the uninstall to remove the program folder" 60 test ! -e "$program_dir"
wait_until "the running program to end" 30 ended "$program"
[[ $(status_of "$program") == 0 ]] || fail "the running program did not end with status 0"
[[ ! -e $shortcut ]] || fail "shortcut left behind"
if run reg query "$uninstall_key" >/dev/null 2>&1; then fail "Uninstall entry left behind"; fi
[[ -z $(run_value) ]] || fail "the Run value was left behind"
check_data_kept "$data_before" "the uninstall"
echo "installer test: passed"
