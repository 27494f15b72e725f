#!/usr/bin/env bash
# The import libraries zempelc.lib, zemfamily.lib, zempelc_threads.lib and
# zempelc_colour.lib in
# use by an MSVC-style toolchain: compiles the C examples with clang-cl in
# MSVC mode, links them with lld-link (MSVC's linker's command line) against
# the .lib files and the system DLLs' MinGW import libraries, no C runtime
# startup, and runs them beside the DLLs under Wine.
#
# check_msvc_link.sh WORK_DIR SOURCE_DIR LIB_DIR DLL_DIR RUNNER
set -euo pipefail
work=$1 source=$2 libs=$3 dlls=$4 run=$5
hints=(/usr/lib/llvm-*/bin)
find_tool() {
  command -v "$1" 2>/dev/null && return
  local d; for d in $(printf '%s\n' "${hints[@]}" | sort -V -r); do [ -x "$d/$1" ] && { echo "$d/$1"; return; }; done
  echo "no $1 (Debian packages clang, lld)" >&2; return 1
}
cl=$(find_tool clang-cl) link=$(find_tool lld-link)
sysroot=/usr/x86_64-w64-mingw32
rm -rf "$work" && mkdir -p "$work"
cd "$work"
flags=(--target=x86_64-pc-windows-msvc /nologo /W4 /WX /GS- -D__USE_MINGW_ANSI_STDIO=0
       -imsvc "$sysroot/include" "/FI$source/cmake/msvc/mingw-headers.h")
"$cl" "${flags[@]}" /c /Foentry.obj -- "$source/tests/packaging/msvc/entry.c"
cp "$dlls"/*.dll .
# The C examples, each with its own main renamed for the entry point.
for example in c_api threads_c_api colour_c_api; do
  "$cl" "${flags[@]}" /c -I "$source/include" -I "$source/family/include" -Dmain=consumer_main \
    "/Fo$example.obj" -- "$source/tests/packaging/$example.c"
  "$link" /nologo /nodefaultlib /subsystem:console /entry:mainCRTStartup "/out:$example.exe" $example.obj entry.obj \
    "$libs"/zempelc*.lib "$libs/zemfamily.lib" "$sysroot/lib/libkernel32.a" "$sysroot/lib/libmsvcrt.a"
  "$run" "./$example.exe"
done
echo "the C examples, linked by lld-link against the .lib files, run"
