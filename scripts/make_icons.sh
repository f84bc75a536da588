#!/usr/bin/env bash
# Turns the icon pictures pages/icons/iconN.xpm into the GIF files beside them
# (GIF89a, the picture's "None" colour kept as the transparent colour). The
# build embeds the GIF files as they are and never needs these tools: after
# editing a picture, run this and keep both files. Needs Debian's netpbm.
set -euo pipefail

icons="$(cd "$(dirname "$0")/../pages/icons" && pwd)"
for tool in xpmtoppm pamdepth pamstack pamtogif; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_icons.sh: $tool is missing (apt-get install netpbm)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for picture in "$icons"/icon*.xpm; do
  name="$(basename "$picture" .xpm)"
  # xpmtoppm knows the declaration only as "static char", not "static const char".
  sed 's/^static const char/static char/' "$picture" |
    xpmtoppm -quiet --alphaout="$work/alpha.pbm" - >"$work/colours.ppm"
  pamdepth -quiet 255 "$work/alpha.pbm" >"$work/alpha.pgm"
  # The clear pixels' colour table entry is white: what a viewer that ignores
  # transparency shows on the pages' white.
  pamstack -quiet -tupletype=RGB_ALPHA "$work/colours.ppm" "$work/alpha.pgm" |
    pamtogif -quiet -alphacolor=rgb:ff/ff/ff >"$work/$name.gif"
  # Whole files only: a failed run leaves the previous GIF in place.
  mv "$work/$name.gif" "$icons/$name.gif"
done
