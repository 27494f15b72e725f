#!/usr/bin/env bash
# zempelc(1): formats without warnings, is installed where man finds it, and
# names exactly the commands and long options the tool's own help names, so
# the page cannot fall behind the tool.
#   check_man.sh BUILD_DIR TOOL PAGE
set -euo pipefail
build=$1 tool=$2 page=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1 || true)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page:"; echo "$warnings"; exit 1
  fi
fi

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed="$scratch/prefix/share/man/man1/zempelc.1"
test -f "$installed" || { echo "cmake --install put no share/man/man1/zempelc.1"; exit 1; }

if ! command -v man >/dev/null; then
  echo "SKIPPED: man not found (bash .ci/deps installs man-db); the page is installed but not read back"
  exit 0
fi
text=$(MANPATH="$scratch/prefix/share/man" MANWIDTH=100 man -P cat zempelc 2>&1) || {
  echo "man zempelc failed with MANPATH=$scratch/prefix/share/man:"; echo "$text"; exit 1; }
grep -q "zempelc - integer-factor geometric pixel operations" <<<"$text" || {
  echo "man zempelc did not show the page:"; echo "$text"; exit 1; }

# The commands of the tool's help, each command's help, and their long options.
commands=$("$tool" --help | sed -n 's/^  zempelc \([a-z][a-z]*\).*/\1/p' | sort -u)
help=$("$tool" --help; for c in $commands; do [ "$c" = help ] || "$tool" "$c" --help; done)
helpOptions=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
body=$(sed '/^SEE ALSO/,$d' <<<"$text")
pageOptions=$(grep -oE -- '--[a-z][a-z-]*' <<<"$body" | sort -u)
pageCommands=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$text" | grep -oE 'zempelc +[a-z]+' | awk '{print $2}' | sort -u)
status=0
for c in $commands; do
  grep -qx "$c" <<<"$pageCommands" || { echo "the man page's synopsis lacks the command '$c'"; status=1; }
done
for c in $pageCommands; do
  grep -qx "$c" <<<"$commands" || { echo "the man page names the command '$c', which the tool's help does not"; status=1; }
done
for o in $helpOptions; do
  grep -qx -- "$o" <<<"$pageOptions" || { echo "the man page lacks the option '$o' of the tool's help"; status=1; }
done
for o in $pageOptions; do
  grep -qx -- "$o" <<<"$helpOptions" || { echo "the man page names the option '$o', which the tool's help does not"; status=1; }
done
[ $status -eq 0 ] && echo "man zempelc works from an install prefix and matches the tool's help"
exit $status
