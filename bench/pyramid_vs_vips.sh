#!/usr/bin/env bash
# zempelc pyramid beside libvips' dzsave on one generated grey PNG (30000 x
# 30000 unless SIZE says otherwise), both single-threaded, with the same
# tile size, overlap, PNG compression and depth (down to one pixel); prints
# wall time and peak resident size of each. Needs Debian's libvips-tools.
#   bash bench/pyramid_vs_vips.sh [path/to/zempelc]
set -euo pipefail
tool=$(realpath "${1:-build/default/tools/zempelc}")
size=${SIZE:-30000}
work=${WORK:-/tmp/zempelc-pyramid-bench}
compression=${COMPRESSION:-6}
mkdir -p "$work"
src=$work/grey-$size.png
if [ ! -f "$src" ]; then
  # A zone plate: smooth and busy at once, so the tiles compress like a photograph's.
  VIPS_CONCURRENCY=1 vips zone "$work/zone.v" "$size" "$size"
  vips linear "$work/zone.v" "$work/zone8.v" 127 128 --uchar
  vips pngsave "$work/zone8.v" "$src" --compression 1
  rm -f "$work/zone.v" "$work/zone8.v"
fi
measure() {
  local name=$1; shift
  rm -rf "$work/out-$name"
  /usr/bin/time -f "%e %M" -o "$work/time-$name" "$@" >/dev/null
  read -r seconds kib < "$work/time-$name"
  tiles=$(find "$work/out-$name" -path '*_files/*' -name '*.png' | wc -l)
  printf '| %s | %s s | %d MiB | %d tiles |\n' "$name" "$seconds" $((kib / 1024)) "$tiles"
}
echo "| ${size} x ${size} grey PNG, tiles 254 + 1, compression $compression | wall time | peak RSS | tiles |"
echo "|---|---|---|---|"
measure "zempelc pyramid" "$tool" pyramid "$src" "$work/out-zempelc pyramid" --compression "$compression"
VIPS_CONCURRENCY=1 measure "vips dzsave" vips dzsave "$src" "$work/out-vips dzsave/grey" \
  --tile-size 254 --overlap 1 --suffix ".png[compression=$compression]"
