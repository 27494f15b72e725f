#!/usr/bin/env bash
# PNG output on 1, 2 and 4 threads: the tool's `average 2 2` and `expand 2 2`
# of a noisy 8000 x 6000 RGB PNG to PNG with --threads N, beside vips shrink
# and zoom with VIPS_CONCURRENCY=N, each tool with its default PNG settings;
# prints a Markdown table of wall time and peak resident size (the best of
# REPEATS runs). With FORMAT=jpeg (bench/jpeg_threads_vs_vips.sh), the same
# from a JPEG of that noise to JPEG, both at quality 90. Needs /usr/bin/time
# and Debian's libvips-tools.
#   flock /tmp/zempelc-bench.lock bash bench/png_threads_vs_vips.sh [path/to/zempelc] [REPEATS]
set -euo pipefail
tool=$(realpath "${1:-build/default/tools/zempelc}")
repeats=${2:-3}
format=${FORMAT:-png}
work=${WORK:-/tmp/zempelc-png-threads-bench}
mkdir -p "$work"
case $format in
  png) ext=png vipsOut=$work/out-vips.png ;;
  jpeg) ext=jpg vipsOut="$work/out-vips.jpg[Q=90]" ;;
  *) echo "FORMAT must be png or jpeg" >&2; exit 2 ;;
esac
src=$work/noisy-rgb-8000x6000.$ext
if [ ! -f "$src" ]; then
  # Three independent noise planes, so that no channel predicts another.
  for c in r g b; do
    vips gaussnoise "$work/$c.v" 8000 6000 --mean 128 --sigma 40 --seed "$RANDOM"
  done
  vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
  vips cast "$work/rgb.v" "$work/rgb8.v" uchar
  if [ "$format" = png ]; then vips pngsave "$work/rgb8.v" "$src" --compression 1; else vips jpegsave "$work/rgb8.v" "$src" --Q 90; fi
  rm -f "$work"/*.v
fi

# "seconds MiB" of the fastest of the runs.
measure() {
  local best="" log
  log=$(mktemp)
  for ((i = 0; i < repeats; i++)); do
    /usr/bin/time -v "$@" >/dev/null 2>"$log"
    local kib wall
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
      awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    if [[ -z $best ]] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$wall $((kib / 1024))"
    fi
  done
  rm -f "$log"
  echo "$best"
}

echo "| command | threads | zempelc time s | zempelc RSS MiB | vips command | vips time s | vips RSS MiB |"
echo "|---|---|---|---|---|---|---|"
while read -r ours theirs; do
  factors=${theirs#*_}
  for n in 1 2 4; do
    read -r ourTime ourMiB <<<"$(measure "$tool" ${ours//_/ } "$src" "$work/out.$ext" --threads "$n" --quiet -f)"
    read -r vipsTime vipsMiB <<<"$(VIPS_CONCURRENCY=$n measure vips "${theirs%%_*}" "$src" "$vipsOut" \
      ${factors//_/ })"
    echo "| \`${ours//_/ }\` | $n | $ourTime | $ourMiB | \`vips ${theirs//_/ }\` | $vipsTime | $vipsMiB |"
  done
done <<'PAIRS'
average_2_2 shrink_2_2
expand_2_2 zoom_2_2
PAIRS
rm -f "$work/out.$ext" "$work/out-vips.$ext"
