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

# Line tables are all a test failure's backtrace needs, and full debug information is a quarter
# of the compile time.
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKITEFIN_BENCH=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKITEFIN_SANITIZE=ON -DKITEFIN_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
cmake --build build-asan -j "$jobs" --target unit_tests
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L cpp

# The Windows edition, cross-built; its tests under wine.
scripts/build-windows.sh --test

# Parsers of provider input under libFuzzer, a bounded time each.
scripts/fuzz.sh 20
