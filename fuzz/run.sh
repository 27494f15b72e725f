#!/usr/bin/env bash
# Builds the libFuzzer programs and runs each (or the named ones) for the
# given number of seconds on its committed corpus; new findings stay in
# build/fuzz/corpus/<target>, crashes in build/fuzz/artifacts/.
#   bash fuzz/run.sh 600                 every target, 10 minutes each
#   bash fuzz/run.sh 60 expand_window    one target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}; shift || true
source fuzz/clang.sh
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); targets+=("$n"); done
fi
mkdir -p build/fuzz/artifacts
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  echo "== $t: $seconds s"
  # The file readers take untrusted files: for them a memory blow-up is a finding.
  limits=(-rss_limit_mb=4096)
  case $t in *_reader) limits=(-rss_limit_mb=512 -malloc_limit_mb=256 -timeout=20) ;; esac
  ./build/fuzz/fuzz/fuzz_$t "$work" "fuzz/corpus/$t" -max_total_time="$seconds" "${limits[@]}" \
    -artifact_prefix=build/fuzz/artifacts/"$t"- -print_final_stats=1 2>&1 | grep -E "^#|stat::|ERROR|SUMMARY" | tail -8
done
