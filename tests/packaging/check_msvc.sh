#!/usr/bin/env bash
# Compiles every object file of the project (library, family stand-in, tool,
# fuzz replayers) with clang-cl in MSVC mode, /std:c++17 /W4 /WX, through the
# project's own CMake MSVC branch, then the public headers as C. Twice: once
# as clang-cl (the sources see _MSC_VER and __clang__), once with __clang__
# hidden, so the forms written for MSVC itself are compiled too. See
# cmake/msvc/clang-cl.cmake for the headers used.
#
# check_msvc.sh WORK_DIR SOURCE_DIR
set -euo pipefail
work=$1 source=$2
jobs=$(nproc 2>/dev/null || echo 2)

# GNU forms clang-cl accepts but MSVC does not stay in the compiler headers
# (the library's and the stand-in's).
if grep -rnE '__attribute__|__builtin_|_Pragma|__typeof|typeof\(|__asm' "$source/src" "$source/family/src" \
    | grep -vE '/src/frame/compiler\.h:|/family/src/internal\.h:'; then
  echo "compiler-specific forms outside src/frame/compiler.h and family/src/internal.h (above)"; exit 1
fi

mkdir -p "$work"
for mode in clang-cl plain; do
  dir="$work/$mode"
  plain=OFF; [ "$mode" = plain ] && plain=ON
  if ! cmake -G Ninja -S "$source" -B "$dir" --toolchain "$source/cmake/msvc/clang-cl.cmake" \
      -DZEMPELC_MSVC_PLAIN=$plain -DCMAKE_BUILD_TYPE=Release -DZEMPELC_WERROR=ON \
      -DZEMPELC_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON >"$dir.log" 2>&1; then
    cat "$dir.log"; echo "$mode: configure failed"; exit 1
  fi
  mapfile -t objects < <(ninja -C "$dir" -t targets all | sed -n 's/^\(.*\.obj\): .*/\1/p')
  [ ${#objects[@]} -gt 0 ] || { echo "$mode: no object files to build"; exit 1; }
  ninja -C "$dir" -j "$jobs" -k 0 "${objects[@]}"
  echo "$mode: ${#objects[@]} object files compiled"
done

# The public headers as C, from the C example.
compiler=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$work/clang-cl/CMakeCache.txt")
sysroot=$(sed -n 's/^ZEMPELC_MINGW_SYSROOT:[A-Z]*=//p' "$work/clang-cl/CMakeCache.txt")
"$compiler" --target=x86_64-pc-windows-msvc /nologo /std:c11 /W4 /WX /Zs -imsvc "$sysroot/include" \
  "/FI$source/cmake/msvc/mingw-headers.h" -I "$source/include" -I "$source/family/include" -- "$source/tests/packaging/c_api.c"
echo "public headers compiled as C"
