#!/usr/bin/env bash
# Writes the tiff_reader seed corpus: small TIFFs of the layouts the reader
# takes (strips and tiles, both byte orders, BigTIFF, separate planes, 8 and
# 16 bits, 1 to 4 samples, palette, several pages, each codec), made with
# the built tool and tiffcp. Each seed starts with the target's flag byte.
#   bash fuzz/make_tiff_seeds.sh build/default/tools/zempelc fuzz/corpus/tiff_reader
set -euo pipefail
mkdir -p "$2"
tool=$(realpath "$1") out=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Small images from the tool's own chart, cut down.
"$tool" demo d >/dev/null
chart=$(ls d/*.png | head -1)
"$tool" sample 16 16 "$chart" rgb.png >/dev/null
"$tool" expand 1 1 rgb.png rgb.ppm >/dev/null
python3 - <<'PY'
import struct
# Grey, grey+alpha, RGBA, 16-bit grey and a palette image as Netpbm/hand-made TIFF.
w, h = 11, 7
def pgm(name, maxval, data):
    open(name, "wb").write(b"P5\n%d %d\n%d\n" % (w, h, maxval) + data)
pgm("grey.pgm", 255, bytes((x * 23 + y * 7) & 255 for y in range(h) for x in range(w)))
pgm("grey16.pgm", 65535, b"".join(struct.pack(">H", (x * 5000 + y * 900) & 65535) for y in range(h) for x in range(w)))
# A palette TIFF by hand: 8-bit indices, uncompressed, one strip.
pixels = bytes((x + y * w) & 255 for y in range(h) for x in range(w))
cmap = b"".join(struct.pack("<H", ((k * (c + 3)) & 255) * 257) for c in range(3) for k in range(256))
data = pixels + (b"\0" if len(pixels) % 2 else b"") + cmap
fields = sorted([(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 3), (273, 4, 1, 8),
                 (277, 3, 1, 1), (278, 4, 1, h), (279, 4, 1, len(pixels)), (320, 3, 768, 8 + len(pixels) + len(pixels) % 2)])
ifd = 8 + len(data)
s = b"II*\0" + struct.pack("<I", ifd) + data + struct.pack("<H", len(fields))
for tag, kind, count, value in fields:
    s += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value))
open("palette.tif", "wb").write(s + struct.pack("<I", 0))
PY
z() { "$tool" "$@" >/dev/null; }
z expand 1 1 grey.pgm grey.tif
z expand 1 1 grey16.pgm grey16.tif --compression lzw
z expand 1 1 rgb.png rgb-deflate.tif --compression deflate
z expand 1 1 rgb.png rgb-tiled.tif --compression zstd --tile 16 16
z expand 1 1 rgb.png rgb-jpeg.tif --compression jpeg --quality 50
z expand 1 1 rgb.png rgb-big.tif --bigtiff
tiffcp -c packbits grey.tif grey-packbits.tif
tiffcp -B -c lzw:2 rgb-deflate.tif rgb-mm.tif
tiffcp -p separate -c zip rgb-deflate.tif rgb-separate.tif
tiffcp -p separate -t -w 16 -l 16 rgb-deflate.tif rgb-separate-tiled.tif
tiffcp -8 -B grey16.tif grey16-big-mm.tif
tiffcp grey.tif rgb-tiled.tif grey16.tif pages.tif
if tiffcp -c webp:100 rgb-deflate.tif rgb-webp.tif 2>/dev/null; then :; fi
for f in *.tif; do
  for flag in 00 01 02 04; do
    seed="$work/seed"
    { printf "\\x$flag"; cat "$f"; } >"$seed"
    [ "$flag" = 04 ] && [ "$f" != pages.tif ] && continue
    mv "$seed" "$out/seed-$(sha1sum "$seed" | cut -c1-16)"
  done
done
