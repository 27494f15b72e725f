#!/usr/bin/env bash
# JPEG output on 1, 2 and 4 threads beside vips: bench/png_threads_vs_vips.sh
# with FORMAT=jpeg (its arguments and its table).
#   flock /tmp/zempelc-bench.lock bash bench/jpeg_threads_vs_vips.sh [path/to/zempelc] [REPEATS]
exec env FORMAT=jpeg bash "$(dirname "$0")/png_threads_vs_vips.sh" "$@"
