#!/usr/bin/env python3
"""Writes the seed corpus of the jpeg_reader fuzz target: small JPEGs that
`vips` encodes (grey and colour, 4:2:0 and 4:4:4, progressive, restart
intervals, optimised Huffman tables), one with EXIF, XMP and an ICC profile
over two APP2 markers spliced in after its start, and a truncated one.
Each seed starts with the targets' flag byte.
    python3 fuzz/make_jpeg_seeds.py fuzz/corpus"""

import hashlib
import os
import struct
import subprocess
import sys
import tempfile


def ppm(width, height, channels):
    pixels = bytes((x * 7 + y * 13 + c * 50) % 256 for y in range(height) for x in range(width) for c in range(channels))
    return b"P%d\n%d %d\n255\n" % (5 if channels == 1 else 6, width, height) + pixels


def vips_jpeg(work, width, height, channels, options):
    src = os.path.join(work, "in.ppm" if channels == 3 else "in.pgm")
    with open(src, "wb") as f:
        f.write(ppm(width, height, channels))
    out = os.path.join(work, "out.jpg")
    subprocess.run(["vips", "copy", src, out + "[" + options + "]"], check=True)
    with open(out, "rb") as f:
        return f.read()


def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


def with_markers(jpeg):
    icc = bytes(range(256)) * 2
    parts = [icc[:300], icc[300:]]
    app = segment(0xE1, b"Exif\0\0" + b"MM\0\x2a\0\0\0\x08\0\0")
    app += segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
    for i, part in enumerate(parts):
        app += segment(0xE2, b"ICC_PROFILE\0" + bytes([i + 1, len(parts)]) + part)
    return jpeg[:2] + app + jpeg[2:]


def main(root):
    out = os.path.join(root, "jpeg_reader")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        seeds = [
            vips_jpeg(work, 16, 16, 1, "Q=75"),
            vips_jpeg(work, 24, 16, 3, "Q=90"),
            vips_jpeg(work, 17, 9, 3, "Q=50,subsample_mode=off"),
            vips_jpeg(work, 33, 20, 3, "Q=80,interlace"),
            vips_jpeg(work, 20, 20, 1, "Q=85,interlace"),
            vips_jpeg(work, 32, 32, 3, "Q=70,restart_interval=1"),
            vips_jpeg(work, 21, 13, 3, "Q=95,optimize_coding,strip"),
        ]
        seeds.append(with_markers(seeds[1]))
        seeds.append(seeds[3][: len(seeds[3]) // 2])
    for s in seeds:
        data = b"\0" + s
        with open(os.path.join(out, "seed-" + hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus")
