#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into the hicolor
# layout under data/icons/ (hicolor/<n>x<n>/apps/quarrow.png). The PNGs are
# kept in the repository; run this after changing the SVG and commit both.
#
#   tools/icons.sh           render every size
#   tools/icons.sh --check   fail when a committed PNG differs from a fresh rendering
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ICONS="$ROOT/data/icons/hicolor"
SVG="$ICONS/scalable/apps/quarrow.svg"
SIZES=(16 24 32 48 64 128 256 512)

command -v rsvg-convert >/dev/null || { echo "icons.sh: rsvg-convert missing (Debian package librsvg2-bin)" >&2; exit 1; }

check=0
[[ "${1:-}" == "--check" ]] && check=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

stale=()
for n in "${SIZES[@]}"; do
  out="$ICONS/${n}x${n}/apps/quarrow.png"
  rsvg-convert --width "$n" --height "$n" --format png "$SVG" --output "$tmp/$n.png"
  if ((check)); then
    cmp -s "$tmp/$n.png" "$out" || stale+=("$out")
  else
    mkdir -p "$(dirname "$out")"
    mv "$tmp/$n.png" "$out"
    echo "$out"
  fi
done
if ((${#stale[@]})); then
  printf 'icons.sh: not rendered from the current SVG (run tools/icons.sh): %s\n' "${stale[@]}" >&2
  exit 1
fi
