#!/usr/bin/env bash
# Puts the pinned OpenSeadragon release (the viewer script, its button
# images and its licence) into DEST, from the npm registry. Does nothing when
# DEST already holds it; says so and exits 0 when npm or the registry cannot
# be reached, so a build without them still succeeds (pyramids then come
# without the viewer script).
#   bash tools/viewer/fetch-openseadragon.sh DEST
set -euo pipefail
version=6.1.1
dest=${1:?usage: fetch-openseadragon.sh DEST}
if [ -f "$dest/openseadragon.min.js" ] && [ "$(cat "$dest/VERSION" 2>/dev/null)" = "$version" ]; then exit 0; fi
if ! command -v npm >/dev/null; then
  echo "fetch-openseadragon: npm not found; pyramids will come without the viewer script" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && npm pack --silent "openseadragon@$version" >/dev/null 2>"$work/npm.log"); then
  echo "fetch-openseadragon: npm pack openseadragon@$version failed; pyramids will come without the viewer script" >&2
  sed 's/^/  /' "$work/npm.log" >&2
  exit 0
fi
tar -xzf "$work"/openseadragon-*.tgz -C "$work"
src="$work/package/build/openseadragon"
mkdir -p "$dest"
rm -rf "$dest/images"
cp "$src/openseadragon.min.js" "$dest/"
cp -r "$src/images" "$dest/images"
cp "$work/package/LICENSE.txt" "$dest/LICENSE.txt" 2>/dev/null || cp "$work"/package/LICENSE* "$dest/LICENSE.txt"
echo "$version" > "$dest/VERSION"
