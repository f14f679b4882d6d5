#!/usr/bin/env bash
# build-win/kitefin.exe under wine, for harnesses that start a program by path
# (KITEFIN_BINARY=tests/win/kitefin-wine.sh).
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/wine-run.sh" "${KITEFIN_WIN_EXE:-$here/../../build-win/kitefin.exe}" "$@"
