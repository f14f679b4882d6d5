#!/usr/bin/env bash
# Sets up, then builds and tests twice: the normal build runs every test (C++, page modules,
# browser, desktop); the ASan+UBSan build runs the C++ tests, where the sanitizers look.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
source scripts/compiler_cache.sh

jobs=$(nproc)
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKITEFIN_TESTS=ON "${cache_launcher[@]}" "$@" >/dev/null
}

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKITEFIN_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKITEFIN_SANITIZE=ON -DKITEFIN_BENCH=OFF
cmake --build build-asan -j "$jobs" --target unit_tests
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L cpp

# Parsers of provider input under libFuzzer, a bounded time each.
scripts/fuzz.sh 20
