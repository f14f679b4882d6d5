#!/usr/bin/env bash
# Starts the market simulator and kitefin in browser mode against it, in a temporary data
# directory whose config.json sends every provider and AI origin to the simulator and sets
# "demo": true (the window then shows "演示行情"), with a few simulated stocks on the watchlist
# and an AI key for the simulator's chat service (set through secret_set), so every AI feature
# works in the demo.
# Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x build/kitefin ]] || { echo "build/kitefin missing: run scripts/run.sh or cmake --build build first" >&2; exit 1; }

data=$(mktemp -d)
sim_out="$data/simulator.out"
node tools/simulator.mjs --port 0 >"$sim_out" &
sim_pid=$!
app_pid=
trap 'kill $sim_pid $app_pid 2>/dev/null; rm -rf "$data"' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do grep -q '^simulator ' "$sim_out" && break; sleep 0.1; done
origin=$(sed -n 's/^simulator //p' "$sim_out")
[[ -n "$origin" ]] || { echo "the simulator did not start" >&2; exit 1; }

mkdir -p "$data/com.kitefin.orla"
node tools/simulator/demo_config.mjs "$origin" >"$data/com.kitefin.orla/config.json"

echo "market simulator at $origin (data directory $data)"
app_out="$data/kitefin.out"
XDG_DATA_HOME="$data" DBUS_SESSION_BUS_ADDRESS= build/kitefin serve "$@" > >(tee "$app_out") &
app_pid=$!
for _ in $(seq 100); do grep -q '^serving ' "$app_out" && break; sleep 0.1; done
address=$(sed -n 's/^serving //p' "$app_out")
[[ -n "$address" ]] && node tools/simulator/demo_seed.mjs "$address" && echo "watchlist seeded with six simulated stocks, three positions and a price target, AI key set for the simulator's chat service"
wait "$app_pid"
