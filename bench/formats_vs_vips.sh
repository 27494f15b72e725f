#!/usr/bin/env bash
# Large TIFF and JPEG files beside vips, one thread each: the tool's default
# --threads 1 and VIPS_CONCURRENCY=1, both pinned to one core with taskset.
#   1. a 20000 x 20000 grey tiled deflate TIFF, `average 2 2` to a tiled
#      deflate TIFF beside `vips shrink 2 2` (256 x 256 tiles, horizontal
#      predictor, libtiff's deflate level on both sides);
#   2. a 30000 x 30000 RGB JPEG, `average 2 2` to JPEG beside `vips shrink 2 2`
#      (quality 90, 4:2:0 chroma on both sides);
#   3. with BIG=1, a 50000 x 50000 RGB tiled deflate BigTIFF (7.5 GB of
#      samples), `sample 4 4` beside `vips subsample 4 4`, both to tiled
#      deflate TIFF.
# The inputs are smooth Perlin noise plus Gaussian grain, made with vips.
# Prints a Markdown table of wall time and peak resident size, the median of
# REPEATS runs. Needs /usr/bin/time, taskset and Debian's libvips-tools.
#   flock /tmp/zempelc-bench.lock bash bench/formats_vs_vips.sh [path/to/zempelc] [REPEATS]
# CORE (default 3) is the core both run on; WORK the directory of the files.
set -euo pipefail
tool=$(realpath "${1:-build/default/tools/zempelc}")
repeats=${2:-3}
core=${CORE:-3}
work=${WORK:-/tmp/zempelc-formats-bench}
mkdir -p "$work"

# plane W H SEED OUT.v: one 8-bit plane, smooth noise plus grain.
plane() {
  vips perlin "$work/p.v" "$1" "$2" --cell-size 384 --uchar --seed "$3"
  vips gaussnoise "$work/n.v" "$1" "$2" --mean 0 --sigma 10 --seed "$3"
  vips add "$work/p.v" "$work/n.v" "$work/s.v"
  rm -f "$work/p.v" "$work/n.v"
  vips cast "$work/s.v" "$4" uchar
  rm -f "$work/s.v"
}
# rgb W H OUT[options]: three independent planes joined.
rgb() {
  for c in r g b; do plane "$1" "$2" "$RANDOM" "$work/$c.v"; done
  vips bandjoin "$work/r.v $work/g.v $work/b.v" "$3"
  rm -f "$work/r.v" "$work/g.v" "$work/b.v"
}

tiles='compression=deflate,predictor=horizontal,tile,tile-width=256,tile-height=256'
grey=$work/grey-20000.tif
jpeg=$work/rgb-30000.jpg
big=$work/rgb-50000.tif
if [ ! -f "$grey" ]; then
  plane 20000 20000 1 "$work/g.v"
  vips copy "$work/g.v" "$grey[$tiles]"
  rm -f "$work/g.v"
fi
[ -f "$jpeg" ] || rgb 30000 30000 "$jpeg[Q=90,subsample-mode=on]"
# The big one repeats the JPEG's picture (a cheaper way to 7.5 GB of samples).
if [[ ${BIG:-0} == 1 && ! -f $big ]]; then vips embed "$jpeg" "$big[$tiles,bigtiff]" 0 0 50000 50000 --extend repeat; fi

# "seconds MiB": the median time of the runs, and the peak size of that run.
measure() {
  local log runs=()
  log=$(mktemp)
  for ((i = 0; i < repeats; i++)); do
    /usr/bin/time -v taskset -c "$core" "$@" >/dev/null 2>"$log"
    local kib wall
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
      awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    runs+=("$wall $((kib / 1024))")
  done
  rm -f "$log"
  printf '%s\n' "${runs[@]}" | sort -n | sed -n "$(((repeats + 1) / 2))p"
}

# row LABEL OUT ZEMPELC-ARGS... -- VIPS-ARGS...
row() {
  local label=$1 ours=() theirs=()
  shift
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  read -r ourTime ourMiB <<<"$(measure "$tool" "${ours[@]}" --quiet -f)"
  read -r vipsTime vipsMiB <<<"$(VIPS_CONCURRENCY=1 measure vips "${theirs[@]}")"
  echo "| $label | \`${ours[0]} ${ours[1]} ${ours[2]}\` | $ourTime | $ourMiB | \`vips ${theirs[0]}\` | $vipsTime | $vipsMiB |"
}

echo "| input | command | zempelc time s | zempelc RSS MiB | vips | vips time s | vips RSS MiB |"
echo "|---|---|---|---|---|---|---|"
row "grey 20000² tiled deflate TIFF" average 2 2 "$grey" "$work/out.tif" --compression deflate --tile 256 256 \
  -- shrink "$grey" "$work/out-vips.tif[$tiles]" 2 2
row "RGB 30000² JPEG" average 2 2 "$jpeg" "$work/out.jpg" --quality 90 \
  -- shrink "$jpeg" "$work/out-vips.jpg[Q=90,subsample-mode=on]" 2 2
if [[ ${BIG:-0} == 1 ]]; then
  row "RGB 50000² tiled deflate BigTIFF" sample 4 4 "$big" "$work/out.tif" --compression deflate --tile 256 256 \
    -- subsample "$big" "$work/out-vips.tif[$tiles]" 4 4
fi
rm -f "$work"/out*
