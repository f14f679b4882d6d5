#!/usr/bin/env bash
# Desktop figures under Xvfb: cold start to the main window's first paint, resident memory of
# the whole process tree (core + web processes) after an idle minute, and the core process's
# CPU over that minute.
#   bench/desktop_bench.sh build/kitefin [idle seconds, default 60]
set -euo pipefail

kitefin=$(realpath "$1")
idle=${2:-60}
work=$(mktemp -d /tmp/kitefin-bench.XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache NO_AT_BRIDGE=1
mkdir -p "$HOME"

now_ms() { date +%s%3N; }

# First paint: the first time the main window's area is not a single flat colour.
start=$(now_ms)
"$kitefin" >"$work/kitefin.log" 2>&1 &
app_pid=$!
painted=""
while (( $(now_ms) - start < 30000 )); do
  if import -window root -crop 360x640+1500+120 "$work/frame.png" 2>/dev/null; then
    d=$(convert "$work/frame.png" -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
    if awk -v d="$d" 'BEGIN { exit !(d > 0.01) }'; then painted=$(now_ms); break; fi
  fi
  sleep 0.02
done
[[ -n $painted ]] || { echo "no first paint within 30 s"; exit 1; }

tree_pids() {
  local pid=$1
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }

ticks_before=$(cpu_ticks "$app_pid")
sleep "$idle"
ticks_after=$(cpu_ticks "$app_pid")
hz=$(getconf CLK_TCK)
rss_kb=0
procs=0
for pid in $(tree_pids "$app_pid"); do
  kb=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status 2>/dev/null || echo 0)
  rss_kb=$(( rss_kb + ${kb:-0} ))
  procs=$(( procs + 1 ))
done

echo "first paint after cold start: $(( painted - start )) ms (sampling ~ every 100 ms, upper bound)"
echo "resident memory after ${idle} s idle: $(( rss_kb / 1024 )) MiB in $procs processes"
awk -v t=$(( ticks_after - ticks_before )) -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "core process CPU over %d s idle: %.2f %%\n", s, 100 * t / hz / s }'
