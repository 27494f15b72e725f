#!/usr/bin/env bash
# Makes a release package with CPack from a finished build, checks what it
# holds, unpacks it into a scratch folder and builds the C example against it
# with find_package(zempelc CONFIG), then runs that and the packaged tool.
#
#   check_package.sh deb BUILD_DIR SOURCE_DIR
#       the .deb: dpkg-deb --info must be clean; unpacked with dpkg -x.
#   check_package.sh zip BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE RUNNER
#       the Windows .zip: the example is cross-built with TOOLCHAIN_FILE and
#       run with RUNNER (Wine) beside the packaged DLLs; it is also linked
#       MSVC-style against the packaged .lib files (check_msvc_link.sh).
set -euo pipefail
kind=$1 build=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")

# Every path in the package (relative to its root) against patterns: each
# wanted one must match some file, and no file may match an unwanted one.
check_listing() {
  local listing=$1; shift
  local mode=want p
  for p in "$@"; do
    if [ "$p" = "--not" ]; then mode=not; continue; fi
    if [ $mode = want ] && ! grep -Eq "^$p\$" "$listing"; then
      echo "the package lacks $p"; cat "$listing"; exit 1
    fi
    if [ $mode = not ] && grep -Eq "$p" "$listing"; then
      echo "the package holds what it must not: $(grep -E "$p" "$listing" | tr '\n' ' ')"; exit 1
    fi
  done
}

# Test-only pieces that no package may ship.
unwanted=(--not 'zemfamily_testing' 'zemtest\.h' 'gtest' 'gmock' 'fuzz_' '_tests(\.exe)?$' '_internal' '_c_api')

case $kind in
deb)
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
  deb=$(ls "$scratch"/out/zempelc_"$version"_*.deb)
  dpkg-deb --info "$deb" >"$scratch/info" 2>"$scratch/info.err"
  if [ -s "$scratch/info.err" ]; then cat "$scratch/info.err"; exit 1; fi
  for field in Package Version Architecture Maintainer Depends Description; do
    grep -q "^ $field: " "$scratch/info" || { echo "no $field in the control file"; exit 1; }
  done
  grep -q "^ Version: $version\$" "$scratch/info" || { echo "the package is not version $version"; exit 1; }
  dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||' >"$scratch/listing"
  check_listing "$scratch/listing" 'usr/lib/libzempelc\.so\.1' 'usr/lib/libzemfamily\.so\.1' \
    "usr/lib/libzempelc\\.so\\.$version" 'usr/lib/libzempelc\.so' 'usr/include/zempelc/zempelc\.h' \
    'usr/lib/libzempelc_threads\.so\.1' 'usr/include/zempelc/zempelc_threads\.h' \
    'usr/lib/libzempelc_colour\.so\.1' 'usr/include/zempelc/zempelc_colour\.h' 'usr/lib/pkgconfig/zempelc_colour\.pc' \
    'usr/include/zemfamily/zemfamily\.h' 'usr/bin/zempelc' 'usr/lib/cmake/zempelc/zempelcConfig\.cmake' \
    'usr/lib/pkgconfig/zempelc\.pc' 'usr/share/doc/zempelc/LICENSE' 'usr/share/doc/zempelc/CHANGELOG\.md' \
    "${unwanted[@]}"
  dpkg -x "$deb" "$scratch/root"
  prefix=$scratch/root/usr
  cmake -S "$source/tests/packaging/install" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$scratch/consumer" >/dev/null
  LD_LIBRARY_PATH="$prefix/lib" "$scratch/consumer/consumer"
  LD_LIBRARY_PATH="$prefix/lib" "$scratch/consumer/threads_consumer"
  LD_LIBRARY_PATH="$prefix/lib" "$scratch/consumer/colour_consumer"
  # The tool finds its libraries beside it, without a search path.
  out=$("$prefix/bin/zempelc" --version)
  ;;
zip)
  toolchain=$4 run=$5
  cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
  zip=$scratch/out/zempelc-$version-win64.zip
  (cd "$scratch" && cmake -E tar xf "$zip")
  root=$scratch/zempelc-$version-win64
  (cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$scratch/listing"
  check_listing "$scratch/listing" 'bin/zempelc\.dll' 'bin/zemfamily\.dll' 'bin/zempelc\.exe' \
    'bin/zempelc_threads\.dll' 'lib/zempelc_threads\.lib' 'lib/libzempelc_threads\.dll\.a' 'lib/zempelc_threads\.def' \
    'bin/zempelc_colour\.dll' 'lib/zempelc_colour\.lib' 'lib/libzempelc_colour\.dll\.a' 'lib/zempelc_colour\.def' \
    'lib/zempelc\.lib' 'lib/zemfamily\.lib' 'lib/libzempelc\.dll\.a' 'lib/libzemfamily\.dll\.a' 'lib/zempelc\.def' \
    'lib/cmake/zempelc/zempelcConfig\.cmake' 'lib/pkgconfig/zempelc\.pc' 'include/zempelc/zempelc\.h' \
    'include/zemfamily/zemfamily\.h' 'LICENSE' 'README\.txt' 'CHANGELOG\.md' "${unwanted[@]}"
  # The toolchain searches its sysroot only, so the package is named by its folder.
  cmake -G Ninja -S "$source/tests/packaging/install" -B "$scratch/consumer" --toolchain "$toolchain" \
    -Dzempelc_DIR="$root/lib/cmake/zempelc" >/dev/null
  cmake --build "$scratch/consumer" >/dev/null
  cp "$root"/bin/*.dll "$scratch/consumer/"
  "$run" "$scratch/consumer/consumer.exe"
  "$run" "$scratch/consumer/threads_consumer.exe"
  "$run" "$scratch/consumer/colour_consumer.exe"
  bash "$source/tests/packaging/check_msvc_link.sh" "$scratch/msvc" "$source" "$root/lib" "$root/bin" "$run" >/dev/null
  out=$("$run" "$root/bin/zempelc.exe" --version | tr -d '\r')
  ;;
*)
  echo "usage: check_package.sh deb|zip BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE RUNNER]"; exit 2 ;;
esac

case $out in
  "zempelc $version "*) ;;
  *) echo "the packaged tool says '$out', not version $version"; exit 1 ;;
esac
echo "the $kind package holds the libraries, headers and tool of $version; the C example builds and runs against it"
