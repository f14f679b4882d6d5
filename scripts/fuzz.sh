#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a bounded time, as many
# at once as there are cores.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
export seconds=${1:-20} dir=build-fuzz

cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${cache_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)"

fuzz_one() {
  local name=${1##*/fuzz_} out
  mkdir -p "$dir/corpus/$name"
  # New inputs go to the scratch corpus; the checked-in seeds are only read. A target's report
  # is printed whole when it ends, so parallel runs do not interleave.
  if out=$("$1" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/" -print_final_stats=0 "$dir/corpus/$name" "tests/fuzz/corpus/$name" 2>&1); then
    printf 'fuzzed %s for %ss\n%s\n' "$name" "$seconds" "$(tail -n 3 <<<"$out")"
  else
    printf 'FAILED %s\n%s\n' "$name" "$(tail -n 40 <<<"$out")"
    return 1
  fi
}
export -f fuzz_one
find "$dir" -maxdepth 1 -type f -executable -name 'fuzz_*' -print0 | sort -z |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'fuzz_one "$1"' _
