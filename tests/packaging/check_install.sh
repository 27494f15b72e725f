#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs the C example
# against it twice: through find_package(zempelc) and through pkg-config.
set -euo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
lib=$(ls -d "$scratch"/prefix/lib*/ | head -n 1)
test -f "$scratch/prefix/include/zempelc/zempelc.h"
test ! -e "$scratch/prefix/include/zemfamily/zemtest.h"
test -f "$scratch/prefix/include/zempelc/zempelc_threads.h"
test -f "$scratch/prefix/include/zempelc/zempelc_colour.h"
ls "$lib"libzempelc.so.* "$lib"libzempelc_threads.so.* "$lib"libzempelc_colour.so.* "$lib"libzemfamily.so.* >/dev/null

cmake -S "$source/tests/packaging/install" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
LD_LIBRARY_PATH="$lib" "$scratch/consumer/consumer"
LD_LIBRARY_PATH="$lib" "$scratch/consumer/threads_consumer"
LD_LIBRARY_PATH="$lib" "$scratch/consumer/colour_consumer"

if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH="${lib}pkgconfig"
  cc -std=c99 "$source/tests/packaging/c_api.c" $(pkg-config --cflags --libs zempelc) -o "$scratch/pc_consumer"
  LD_LIBRARY_PATH="$lib" "$scratch/pc_consumer"
  cc -std=c99 "$source/tests/packaging/threads_c_api.c" $(pkg-config --cflags --libs zempelc_threads zempelc) \
    -o "$scratch/pc_threads_consumer"
  LD_LIBRARY_PATH="$lib" "$scratch/pc_threads_consumer"
  cc -std=c99 "$source/tests/packaging/colour_c_api.c" $(pkg-config --cflags --libs zempelc_colour zempelc) \
    -o "$scratch/pc_colour_consumer"
  LD_LIBRARY_PATH="$lib" "$scratch/pc_colour_consumer"
fi
echo "installed package works through find_package and pkg-config"
