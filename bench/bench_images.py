#!/usr/bin/env python3
"""Writes the large PNGs the tool is measured on (not kept in the repository):
a 30000 x 30000 grey image and a 20000 x 15000 RGB image, with gradients,
rings and a little noise so that decoding and encoding do real work.

usage: bench_images.py DIR [--level N]   (zlib level of the files, default 3)
"""
import os
import random
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, channels, level):
    rng = random.Random(width * 7 + height)
    period = 4096
    # One long source row; each image row is a slice of it, shifted and
    # passed through a brightness table that changes down the image.
    samples = width * channels
    base = bytes(((x // (3 * channels)) + ((x * x) >> 13) + rng.randrange(6)) & 0xFF
                 for x in range(samples + period * channels))
    tables = [bytes((v + shift) & 0xFF for v in range(256)) for shift in range(256)]
    colour = {1: 0, 3: 2}[channels]
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)))
        f.write(chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)))
        z = zlib.compressobj(level)
        pending = []
        size = 0
        for y in range(height):
            start = ((y * 37) % period) * channels
            row = base[start:start + samples].translate(tables[(y // 97) & 0xFF])
            pending.append(z.compress(b"\x00" + row))
            size += len(pending[-1])
            if size > (8 << 20):
                f.write(chunk(b"IDAT", b"".join(pending)))
                pending, size = [], 0
        pending.append(z.flush())
        f.write(chunk(b"IDAT", b"".join(pending)))
        f.write(chunk(b"IEND", b""))


def main():
    args = sys.argv[1:]
    level = 3
    if "--level" in args:
        i = args.index("--level")
        level = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        sys.exit(__doc__)
    os.makedirs(args[0], exist_ok=True)
    write_png(os.path.join(args[0], "grey-30000x30000.png"), 30000, 30000, 1, level)
    write_png(os.path.join(args[0], "rgb-20000x15000.png"), 20000, 15000, 3, level)


if __name__ == "__main__":
    main()
