#!/usr/bin/env bash
# Renders trelvani.svg to the hicolor PNG sizes beside it and to the window's own 32 px icon.
# Needs rsvg-convert (Debian: librsvg2-bin). Run it after changing the SVG and commit the PNGs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --output "$here/trelvani-$size.png" "$here/trelvani.svg"
done
cp "$here/trelvani-32.png" "$here/../../app/icons/trelvani.png"
