#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
seconds=${1:-20}
dir=build-fuzz

cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${cache_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)"

for target in "$dir"/fuzz_*; do
  [[ -x $target && -f $target ]] || continue
  name=${target##*/fuzz_}
  work="$dir/corpus/$name"
  mkdir -p "$work"
  echo "fuzzing $name for ${seconds}s"
  # New inputs go to the scratch corpus; the checked-in seeds are only read.
  "$dir/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" -print_final_stats=0 "$work" "tests/fuzz/corpus/$name" 2>&1 | tail -n 3
done
