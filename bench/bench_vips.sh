#!/bin/bash
# Peak resident size and wall time of the tool beside libvips' CLI on the
# images bench_images.py writes, both single-threaded, each run pinned to
# one core; prints a Markdown table. The best of REPEATS runs is kept.
#
# usage: bench_vips.sh ZEMPELC DIR [REPEATS]
#   (run under flock /tmp/zempelc-bench.lock; needs /usr/bin/time and vips)
set -euo pipefail
tool=$1
dir=$2
repeats=${3:-1}
cpu=${BENCH_CPU:-3}
export VIPS_CONCURRENCY=1

# "MiB seconds" of the best run (least time) of a command.
measure() {
  local best=""
  for ((i = 0; i < repeats; i++)); do
    local log
    log=$(mktemp)
    taskset -c "$cpu" /usr/bin/time -v "$@" >/dev/null 2>"$log"
    local kib wall
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rm -f "$log"
    if [[ -z $best ]] || awk -v a="$wall" -v b="${best#* }" 'BEGIN { exit !(a < b) }'; then
      best="$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }') $wall"
    fi
  done
  echo "$best"
}

echo "| image | zempelc command | RSS MiB | time s | vips command | RSS MiB | time s |"
echo "|---|---|---|---|---|---|---|"
for image in grey-30000x30000 rgb-20000x15000; do
  in=$dir/$image.png
  out=$dir/out.png
  while read -r ours theirs; do
    read -r ourMiB ourTime <<<"$(measure "$tool" ${ours//_/ } "$in" "$out" --quiet)"
    read -r vipsMiB vipsTime <<<"$(measure vips ${theirs%%_*} "$in" "$out" $(echo "${theirs#*_}" | tr _ ' '))"
    echo "| $image | \`zempelc ${ours//_/ }\` | $ourMiB | $ourTime | \`vips ${theirs//_/ }\` | $vipsMiB | $vipsTime |"
  done <<'PAIRS'
average_2_2 shrink_2_2
sample_4_4 subsample_4_4
expand_2_2 zoom_2_2
transpose rot_d90
PAIRS
done
rm -f "$dir/out.png"
