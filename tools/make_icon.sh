#!/usr/bin/env bash
# Draws the program icon (icons/kitefin.png, 128 x 128): a kite over a rising line on a
# rounded dark tile. Run again only to change the design; the PNG is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
convert -size 128x128 xc:none \
  -fill '#14213d' -draw 'roundrectangle 4,4 123,123 26,26' \
  -fill '#e63946' -draw 'polygon 64,14 96,52 64,92 32,52' \
  -fill '#f4a261' -draw 'polygon 64,14 96,52 64,52' \
  -stroke '#f1faee' -strokewidth 3 -draw 'line 64,14 64,92' -draw 'line 32,52 96,52' \
  -fill none -stroke '#2ec4b6' -strokewidth 6 -draw 'polyline 18,112 46,96 70,104 110,74' \
  -stroke '#f1faee' -strokewidth 2 -draw 'bezier 64,92 58,100 72,104 66,112' \
  -strip PNG32:icons/kitefin.png
