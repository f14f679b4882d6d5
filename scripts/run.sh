#!/usr/bin/env bash
# Sets up, builds and starts kitefin. Extra arguments go to the program (e.g. `serve --port 8080`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKITEFIN_TESTS=OFF -DKITEFIN_BENCH=OFF >/dev/null
cmake --build build --target kitefin
exec build/kitefin "$@"
