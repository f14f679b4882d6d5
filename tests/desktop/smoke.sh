#!/usr/bin/env bash
# Desktop smoke test on a virtual display: the real windows, the page reaching the core, a
# screenshot, SIGTERM, the geometry coming back on the next start, and a window manager's close
# that only hides, undone from a real tray.
#   tests/desktop/smoke.sh build/kitefin
# Exit 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

kitefin=$(realpath "$1")
for tool in Xvfb xdotool xwininfo xprop import convert sqlite3 openbox wmctrl trayer node; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup.sh --test installs it)"
    [[ $tool == Xvfb ]] && exit 77
    exit 1
  fi
done

work=$(mktemp -d /tmp/kitefin-smoke.XXXXXX)
xvfb_pid=""
app_pid=""
wm_pid=""
sim_pid=""
tray_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null || true
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
  [[ -n $tray_pid ]] && kill "$tray_pid" 2>/dev/null || true
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  if [[ ${KEEP_SMOKE_DIR:-} == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/kitefin.log ]] && { echo "--- kitefin output"; cat "$work/kitefin.log"; } >&2
  exit 1
}

# A 1280 × 1024 screen: the configured x 1500 is off its right side, so keep-on-screen acts.
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
# Xvfb names its display a moment before every client can connect on a loaded machine.
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
xwininfo -root >/dev/null 2>&1 || fail "Xvfb does not accept connections on $DISPLAY"
unset WAYLAND_DISPLAY
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export NO_AT_BRIDGE=1
mkdir -p "$HOME"
db=$XDG_DATA_HOME/com.kitefin.orla/kitefin.db

start_app() {
  "$kitefin" >>"$work/kitefin.log" 2>&1 &
  app_pid=$!
}

stop_app() {
  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [[ $status == 0 ]] || fail "exit status after SIGTERM was $status"
}

# Waits for the visible main window; prints its id.
main_window() {
  local id=""
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name '^kitefin$' 2>/dev/null | head -n1 || true)
    [[ -n $id ]] && break
    kill -0 "$app_pid" 2>/dev/null || fail "kitefin ended early"
    sleep 0.1
  done
  [[ -n $id ]] || fail "no main window appeared"
  echo "$id"
}

# "X Y W H" of a window, frame included (there is none).
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}'
}

# Waits until `geometry` reports the expected value.
expect_geometry() {
  local id=$1 want=$2 got=""
  for _ in $(seq 50); do
    got=$(geometry "$id")
    [[ $got == "$want" ]] && return 0
    sleep 0.1
  done
  fail "window geometry: want '$want', got '$got'"
}

# IsViewable, IsUnMapped, or "gone" for a window that no longer exists.
map_state() { { xwininfo -id "$1" 2>/dev/null || echo 'Map State: gone'; } | sed -n 's/.*Map State: //p'; }
expect_map_state() {
  local id=$1 want=$2 got=""
  for _ in $(seq 200); do
    got=$(map_state "$id")
    [[ $got == "$want" ]] && return 0
    sleep 0.1
  done
  fail "window $id: want $want, got '$got'"
}

stored() { sqlite3 "$db" "select value from kv where key = '$1'" 2>/dev/null || true; }

wait_for_stored() {
  local key=$1 want=${2:-} got=""
  for _ in $(seq 600); do
    got=$(stored "$key")
    if [[ -n $got && ( -z $want || $got == "$want" ) ]]; then return 0; fi
    sleep 0.1
  done
  fail "store key $key: want '${want:-any value}', got '$got'"
}

echo "1. first start on a fresh data directory"
start_app
id=$(main_window)
expect_geometry "$id" "1160 120 360 640"
band=$(xdotool search --name '^kitefin 挂件$' | head -n1 || true)
[[ -n $band ]] || fail "no band window"
xwininfo -id "$band" | grep -q 'Map State: IsUnMapped' || fail "band window is not hidden"
[[ -f $db ]] || fail "kitefin.db was not created"

echo "2. the page reached the core (its start-up writes the settings)"
wait_for_stored settings

echo "3. screenshot of the main window is not blank"
# The first paint can take a while on a loaded machine: look again until it shows, for up to 60 s.
deviation=0
for _ in $(seq 60); do
  import -window root "$work/screen.png"
  deviation=$(convert "$work/screen.png" -crop 360x640+1160+120 -format '%[fx:standard_deviation]' info:)
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' && break
  sleep 1
done
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || fail "main window looks blank (deviation $deviation)"

echo "4. a move near the left edge snaps to it and is remembered"
xdotool windowmove "$id" 10 300
expect_geometry "$id" "0 300 360 640"
wait_for_stored win_state '{"x":0,"y":300,"w":360,"h":640}'

echo "5. SIGTERM ends with status 0"
stop_app

echo "6. second start restores the stored geometry"
start_app
id=$(main_window)
expect_geometry "$id" "0 300 360 640"

echo "7. a close request from the window manager only hides the window; the tray brings it back"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
# Whether the close itself or the throttled move stored the last place depends on timing
# (the unit tests pin that down); here the close must leave the window's last place stored.
xdotool windowmove "$id" 400 300
expect_geometry "$id" "400 300 360 640"
wmctrl -i -c "$id"
expect_map_state "$id" IsUnMapped  # the same X window, kept: "gone" would mean destroyed
wait_for_stored win_state '{"x":400,"y":300,"w":360,"h":640}'
kill -0 "$app_pid" 2>/dev/null || fail "closing the main window ended the program"

# A real tray on this display: trayer is an XEmbed tray host, where the program's status icon
# docks as it would in a desktop panel (no StatusNotifier host runs here).
trayer --edge bottom --align right --widthtype pixel --width 100 --height 32 >"$work/trayer.log" 2>&1 &
tray_pid=$!
tray_icon=""
for _ in $(seq 600); do
  panel=$(xdotool search --onlyvisible --classname '^panel$' 2>/dev/null | head -n1 || true)  # trayer's
  [[ -n $panel ]] && tray_icon=$(xwininfo -tree -id "$panel" 2>/dev/null | awk '/"kitefin"/ { print $1; exit }' || true)
  [[ -n $tray_icon && $(map_state "$tray_icon") == IsViewable ]] && break
  tray_icon=""
  sleep 0.1
done
[[ -n $tray_icon ]] || fail "the tray icon did not dock in trayer"
# The icon's menu: "显示主窗", the upper of its two items. Menus are told apart from tooltips by type.
tray_menu() {
  local w
  for w in $(xdotool search --onlyvisible --maxdepth 1 --name '^kitefin$' 2>/dev/null || true); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && { echo "$w"; return 0; }
  done
  return 0
}
menu=""
for _ in $(seq 20); do
  xdotool mousemove --window "$tray_icon" 8 8 click 3
  for _ in $(seq 30); do menu=$(tray_menu); [[ -n $menu ]] && break 2; sleep 0.1; done
done
[[ -n $menu ]] || fail "the tray icon's menu did not open"
read -r _ _ menu_w menu_h < <(geometry "$menu")
xdotool mousemove --window "$menu" $((menu_w / 2)) $((menu_h / 4)) click 1
expect_map_state "$id" IsViewable
expect_geometry "$id" "400 300 360 640"

# Closed again, the icon's own click (the XEmbed icon reports it) shows it as well.
wmctrl -i -c "$id"
expect_map_state "$id" IsUnMapped
xdotool mousemove --window "$tray_icon" 8 8 click 1
expect_map_state "$id" IsViewable

# A close request on the band hides it the same way, and the tray brings the main window back.
band=$(xdotool search --name '^kitefin 挂件$' | head -n1 || true)
[[ -n $band ]] || fail "no band window"
for _ in $(seq 30); do
  xdotool mousemove --window "$id" 307 24 click 1
  for _ in $(seq 20); do [[ $(map_state "$band") == IsViewable ]] && break 2; sleep 0.1; done
done
expect_map_state "$band" IsViewable
expect_map_state "$id" IsUnMapped
wmctrl -i -c "$band"
expect_map_state "$band" IsUnMapped
xdotool mousemove --window "$tray_icon" 8 8 click 1
expect_map_state "$id" IsViewable
expect_map_state "$band" IsUnMapped
stop_app
kill "$tray_pid" 2>/dev/null || true
wait "$tray_pid" 2>/dev/null || true
tray_pid=""

# ---- footprint: a window out of sight costs nothing --------------------------------------------
# The pages report their visibility on stderr (KITEFIN_TRACE_PAGES); the frame stops its timers
# and animations on that state, so it must turn hidden when the band replaces the main window.
echo "8. minimised to the band, the main window's page reports hidden"
log_from=$(($(wc -l <"$work/kitefin.log") + 1))
traced() {
  awk -v from="$log_from" -v what="$1" 'NR >= from && $0 ~ "^trace: main page " what " at [0-9]+ ms$" { found = 1 }
    END { exit !found }' "$work/kitefin.log"
}
KITEFIN_TRACE_PAGES=1 start_app
id=$(main_window)
for _ in $(seq 600); do traced painted && break; sleep 0.1; done
traced painted || fail "the main page reported no first paint"
# The button works once the page's start-up has run: press until the window goes.
for _ in $(seq 20); do
  xdotool mousemove --window "$id" 307 24 click 1
  for _ in $(seq 30); do traced hidden && break 2; sleep 0.1; done
done
traced hidden || fail "the main page did not report hidden after minimising to the band"
xwininfo -id "$id" | grep -q 'Map State: IsUnMapped' || fail "the main window is still mapped"
stop_app
# The window manager's placement on showing (it may report an interim 0, 0) is no move to save.
[[ $(stored win_state) == '{"x":400,"y":300,"w":360,"h":640}' ]] ||
  fail "showing and minimising changed the stored place to $(stored win_state)"
# ---- end footprint ------------------------------------------------------------------------------

# ---- band widget ------------------------------------------------------------------------------
echo "9. minimise shows the band with the watchlist's gauges at the fitted height; a click on it brings the main window back"
repo=$(cd "$(dirname "$0")/../.." && pwd)
node "$repo/tools/simulator.mjs" --port 0 >"$work/simulator.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^simulator ' "$work/simulator.out" && break; sleep 0.1; done
sim_origin=$(sed -n 's/^simulator //p' "$work/simulator.out")
[[ -n $sim_origin ]] || fail "the market simulator did not start"
node "$repo/tools/simulator/demo_config.mjs" "$sim_origin" >"$XDG_DATA_HOME/com.kitefin.orla/config.json"
sqlite3 "$db" "insert or replace into kv (key, value) values ('watchlist', '[\"sh600519\",\"sz000001\",\"sh601318\"]')"

start_app
id=$(main_window)
expect_geometry "$id" "400 300 360 640"
band=$(xdotool search --name '^kitefin 挂件$' | head -n1 || true)
[[ -n $band ]] || fail "no band window"
# The minimise button: the middle one of the three at the right end of the 48 px title bar. The
# page may still be loading on a busy machine: press again until the band shows, for up to 60 s.
for _ in $(seq 30); do
  xdotool mousemove --window "$id" 307 24 click 1
  for _ in $(seq 20); do [[ $(map_state "$band") == IsViewable ]] && break 2; sleep 0.1; done
done
[[ $(map_state "$band") == IsViewable ]] || { import -window root "$work/minimise.png"; fail "minimise did not show the band"; }
expect_map_state "$id" IsUnMapped
# 8 px from the right edge of the 1280 × 1024 screen, centred for the standard 320 px height, then
# fitted by the page to three gauges: 26 + 4 + 3 × 76.
for _ in $(seq 300); do [[ $(geometry "$band") == "1186 352 86 258" ]] && break; sleep 0.1; done
expect_geometry "$band" "1186 352 86 258"
# Painted gauges below the grip (the first paint after showing can take a while on a busy machine).
band_deviation=0
for _ in $(seq 60); do
  import -window root "$work/band.png"
  band_deviation=$(convert "$work/band.png" -crop 86x228+1186+382 -format '%[fx:standard_deviation]' info:)
  awk -v d="$band_deviation" 'BEGIN { exit !(d > 0.01) }' && break
  sleep 1
done
awk -v d="$band_deviation" 'BEGIN { exit !(d > 0.01) }' || fail "the band's gauges look blank (deviation $band_deviation)"
# A click on the first gauge.
xdotool mousemove --window "$band" 43 60 click 1
expect_map_state "$id" IsViewable
expect_map_state "$band" IsUnMapped
stop_app
kill "$sim_pid" 2>/dev/null || true
sim_pid=""
# ---- end of band widget -----------------------------------------------------------------------

# ---- boss key ---------------------------------------------------------------------------------
echo "10. the boss key hides what is shown and a second press brings exactly that back"
# The page grabs the stored combination at start-up.
sqlite3 "$db" "insert or replace into kv (key, value) values ('settings', '{\"bossKey\":\"Ctrl+Alt+B\"}')"
start_app
id=$(main_window)
band=$(xdotool search --name '^kitefin 挂件$' | head -n1 || true)
# Until the page has started, the key is not grabbed yet: press again until the window goes.
for _ in $(seq 30); do
  xdotool key ctrl+alt+b
  for _ in $(seq 20); do [[ $(map_state "$id") == IsUnMapped ]] && break 2; sleep 0.1; done
done
expect_map_state "$id" IsUnMapped
expect_map_state "$band" IsUnMapped
xdotool key ctrl+alt+b
expect_map_state "$id" IsViewable
expect_map_state "$band" IsUnMapped
# Now with the band shown instead of the main window.
for _ in $(seq 30); do
  xdotool mousemove --window "$id" 307 24 click 1
  for _ in $(seq 20); do [[ $(map_state "$band") == IsViewable ]] && break 2; sleep 0.1; done
done
expect_map_state "$band" IsViewable
expect_map_state "$id" IsUnMapped
xdotool key ctrl+alt+b
expect_map_state "$band" IsUnMapped
expect_map_state "$id" IsUnMapped
xdotool key ctrl+alt+b
expect_map_state "$band" IsViewable
expect_map_state "$id" IsUnMapped
stop_app

echo "11. a combination another program holds (the window manager's Super+F1) is refused"
sqlite3 "$db" "insert or replace into kv (key, value) values ('settings', '{\"bossKey\":\"Super+F1\"}')"
log_from=$(($(wc -l <"$work/kitefin.log") + 1))
refused() { tail -n "+$log_from" "$work/kitefin.log" | grep -q "Binding '<Super>F1' failed"; }
start_app
id=$(main_window)
for _ in $(seq 600); do refused && break; sleep 0.1; done
refused || fail "the grab of Super+F1, held by openbox, was not refused"
kill -0 "$app_pid" 2>/dev/null || fail "kitefin ended after the refused grab"
stop_app
# ---- end of boss key --------------------------------------------------------------------------

echo "12. the held button moved past a few pixels on the title bar moves the window"
start_app
id=$(main_window)
expect_geometry "$id" "400 300 360 640"
# On the brand text: inside the drag region, on no control. The page asks the shell once the
# slop is passed; from then on the window follows the pointer. A page still starting may miss
# the press: press again, for up to about a minute.
moved=""
for _ in $(seq 20); do
  xdotool mousemove --window "$id" 90 24 mousedown 1
  xdotool mousemove_relative -- 10 0
  for _ in $(seq 30); do
    xdotool mousemove_relative -- 1 0
    read -r x _ < <(geometry "$id")
    ((x > 400)) && { moved=$x; break; }
    sleep 0.1
  done
  xdotool mouseup 1
  [[ -n $moved ]] && break
done
[[ -n $moved ]] || fail "a drag on the title bar did not move the window"
stop_app

echo "desktop smoke test passed"
