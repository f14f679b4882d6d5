#!/usr/bin/env bash
# Footprint of the desktop program under Xvfb + openbox, against the market simulator:
#  - cold start to the main window's first paint, as the page reports it (KITEFIN_TRACE_PAGES);
#  - per process of the whole tree (core, WebKit web and network processes, sandbox helpers):
#    CPU over an idle window as % of one core, PSS (smaps_rollup) and RSS at its end, the PSS
#    split into anonymous memory (heaps: malloc, JS, DOM), mapped files (libraries, fonts) and
#    shared memory (the web view's frames), and the thread count;
#  - in three states: main window shown on the market page; main hidden with the band shown;
#    both hidden (tray only). The X server's own CPU is listed apart: it is not ours, but our
#    frames cost it too.
# Prints each run, then the medians of the tree totals over the runs. Last comes the floor: a bare
# web view showing one line (bench/webkit_floor, built beside the program with
# KITEFIN_BENCH=ON), on the same renderer path; then what each process of the shown window holds
# above its counterpart in the floor. Shared library pages are split among every process that
# maps them, so the file part moves with whatever else runs on the machine; the anonymous part
# does not.
#   bench/desktop_bench.sh build/kitefin [idle seconds, default 60] [runs, default 3]
# SHOWN_ONLY=1 measures the first state only; SETTLE_SECONDS (default 15) is the wait before each.
set -euo pipefail

kitefin=$(realpath "$1")
floor=$(dirname "$kitefin")/bench/webkit_floor
idle=${2:-60}
runs=${3:-3}
settle=${SETTLE_SECONDS:-15}
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in Xvfb openbox xdotool xwininfo sqlite3 node; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh --test)"; exit 1; }
done

work=$(mktemp -d /tmp/kitefin-bench.XXXXXX)
xvfb_pid="" wm_pid="" sim_pid="" app_pid=""
# Stops the program and waits until its whole tree is gone, so nothing of it runs into the next start.
stop_app() {
  [[ -n $app_pid ]] || return 0
  local pids pid
  pids=$(tree_pids "$app_pid")
  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  for pid in $pids; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  app_pid=""
}
cleanup() {
  stop_app
  for pid in $wm_pid $sim_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
unset WAYLAND_DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!

node "$here/tools/simulator.mjs" --port 0 >"$work/simulator.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 100); do grep -q '^simulator ' "$work/simulator.out" && break; sleep 0.1; done
origin=$(sed -n 's/^simulator //p' "$work/simulator.out")
[[ -n $origin ]] || { echo "the simulator did not start"; exit 1; }

export NO_AT_BRIDGE=1 KITEFIN_TRACE_PAGES=1
hz=$(getconf CLK_TCK)

fresh_home() {
  rm -rf "$work/home"
  export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
  mkdir -p "$XDG_DATA_HOME/com.kitefin.orla"
  node "$here/tools/simulator/demo_config.mjs" "$origin" >"$XDG_DATA_HOME/com.kitefin.orla/config.json"
}

# Starts the program; waits for the main page's first paint and sets `paint` to its time (ms
# after the process started).
start_app() {
  : >"$work/kitefin.log"
  "$kitefin" >>"$work/kitefin.log" 2>&1 &
  app_pid=$!
  wait_for_log 'trace: main page painted at' 120
  paint=$(sed -n 's/^trace: main page painted at \([0-9]*\) ms$/\1/p' "$work/kitefin.log" | head -n1)
}

wait_for_log() {
  local pattern=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    grep -q "$pattern" "$work/kitefin.log" && return 0
    kill -0 "$app_pid" 2>/dev/null || { echo "kitefin ended early" >&2; cat "$work/kitefin.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "no '$pattern' within ${seconds} s" >&2
  cat "$work/kitefin.log" >&2
  exit 1
}

# Clicks a point of the main window's title bar, x from its left edge.
click_title_bar() {
  local id x y
  id=$(xdotool search --onlyvisible --name '^kitefin$' | head -n1)
  read -r x y < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
  xdotool mousemove $((x + $1)) $((y + 24)) click 1
  xdotool mousemove 0 1079  # the pointer off the window, so nothing stays hovered
}

# Presses a title-bar button until the main page reports hidden (it works once the start-up ran).
press_until_hidden() {
  for _ in $(seq 20); do
    click_title_bar "$1"
    for _ in $(seq 30); do grep -q '^trace: main page hidden' "$work/kitefin.log" && return 0; sleep 0.1; done
  done
  echo "the main page never reported hidden" >&2
  exit 1
}

tree_pids() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
# The process the program (or the floor) started as is "ui"; WebKit's processes go by their names.
role() { if [[ $1 == "$app_pid" ]]; then echo ui; else cat /proc/"$1"/comm 2>/dev/null || echo gone; fi; }
ticks() { awk '{print $14 + $15}' /proc/"$1"/stat 2>/dev/null || echo 0; }
kib() { awk -v k="$2:" '$1 == k {print $2; exit}' "$1" 2>/dev/null || echo 0; }
mib() { awk -v k="${1:-0}" 'BEGIN { printf "%.1f", k / 1024 }'; }

# One idle window in the current state: a row per process, the tree total, the X server.
measure() {
  local state=$1 pid
  declare -A before
  local pids
  pids=$(tree_pids "$app_pid")
  for pid in $pids; do before[$pid]=$(ticks "$pid"); done
  local x_before
  x_before=$(ticks "$xvfb_pid")
  sleep "$idle"
  local total_cpu=0 total_pss=0 total_rss=0
  printf '  %-12s %-18s %8s %8s %8s %8s %8s %8s %7s\n' "$state" process 'CPU %' 'PSS MiB' 'RSS MiB' \
    'anon' 'file' 'shmem' threads
  for pid in $(tree_pids "$app_pid"); do
    local name cpu pss rss anon file shmem threads
    name=$(cat /proc/"$pid"/comm 2>/dev/null || echo gone)
    cpu=$(awk -v a="${before[$pid]:-0}" -v b="$(ticks "$pid")" -v hz="$hz" -v s="$idle" \
      'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }')
    pss=$(kib /proc/"$pid"/smaps_rollup Pss)
    rss=$(kib /proc/"$pid"/status VmRSS)
    anon=$(kib /proc/"$pid"/smaps_rollup Pss_Anon)
    file=$(kib /proc/"$pid"/smaps_rollup Pss_File)
    shmem=$(kib /proc/"$pid"/smaps_rollup Pss_Shmem)
    threads=$(kib /proc/"$pid"/status Threads)
    printf '  %-12s %-18s %8s %8.1f %8.1f %8.1f %8.1f %8.1f %7s\n' "" "$name" "$cpu" "$(mib "$pss")" "$(mib "$rss")" \
      "$(mib "$anon")" "$(mib "$file")" "$(mib "$shmem")" "${threads:-0}"
    echo "$state $(role "$pid") ${pss:-0} ${anon:-0} ${file:-0}" >>"$work/procs"
    total_cpu=$(awk -v t="$total_cpu" -v c="$cpu" 'BEGIN { print t + c }')
    total_pss=$((total_pss + ${pss:-0}))
    total_rss=$((total_rss + ${rss:-0}))
  done
  printf '  %-12s %-18s %8.2f %8.1f %8.1f\n' "" "whole tree" "$total_cpu" "$(awk -v k=$total_pss 'BEGIN { print k / 1024 }')" \
    "$(awk -v k=$total_rss 'BEGIN { print k / 1024 }')"
  awk -v a="$x_before" -v b="$(ticks "$xvfb_pid")" -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "  %-12s %-18s %8.2f\n", "", "(X server)", 100 * (b - a) / hz / s }'
  echo "$state $total_cpu $((total_pss / 1024))" >>"$work/totals"
}

measure_floor() {
  [[ -x $floor ]] || return 0
  "$floor" >/dev/null 2>&1 &
  app_pid=$!
  sleep "$settle"
  measure floor
  stop_app
}

for run in $(seq "$runs"); do
  echo "run $run"
  fresh_home
  start_app
  echo "  cold start to first paint: $paint ms"
  echo "paint $paint 0" >>"$work/totals"
  sleep "$settle"
  measure shown
  if [[ ${SHOWN_ONLY:-} == 1 ]]; then stop_app; continue; fi

  press_until_hidden 307  # minBtn: the band replaces the main window
  sleep "$settle"
  measure band
  stop_app

  # Closing to the tray without the dialog: the remembered close action.
  sqlite3 "$XDG_DATA_HOME/com.kitefin.orla/kitefin.db" \
    "update kv set value = json_set(value, '$.closeAction', 'tray') where key = 'settings'"
  start_app
  press_until_hidden 337  # closeBtn
  sleep "$settle"
  measure hidden
  stop_app
done
# Once, last: a start right after it paints late, which would skew the runs' cold starts.
measure_floor

echo "medians over $runs runs (whole tree):"
for state in paint floor shown band hidden; do
  awk -v s="$state" 'BEGIN { n = 0 } $1 == s { cpu[n] = $2; pss[n] = $3; n++ }
    function median(a, n,   i, j, t) {
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return a[int(n / 2)]
    }
    END {
      if (s == "paint") printf "  cold start to first paint: %d ms\n", median(cpu, n)
      else if (n) printf "  %-7s CPU %6.2f %% of one core, PSS %4d MiB\n", s, median(cpu, n), median(pss, n)
    }' "$work/totals"
done
[[ -s $work/procs ]] && grep -q '^floor ' "$work/procs" || exit 0
echo "above the floor, main window shown (MiB, mean over $runs runs):"
awk -v runs="$runs" '$1 == "shown" || $1 == "floor" {
    w = $1 == "shown" ? 1 / runs : -1
    pss[$2] += w * $3; anon[$2] += w * $4; file[$2] += w * $5
  }
  END { for (r in pss) printf "  %-18s PSS %+7.1f   anonymous %+7.1f   files %+7.1f\n", r, pss[r] / 1024, anon[r] / 1024, file[r] / 1024 }' \
  "$work/procs" | sort
