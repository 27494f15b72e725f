#!/usr/bin/env python3
"""Writes the seed corpora of the reader fuzz targets: small PNGs of every
colour type and bit depth (interlaced too, palettes with tRNS, text chunks,
16-bit) and Netpbm files (comments in headers, maxvals below and above 255).
Each seed starts with the targets' flag byte (bit 0: keep what is stored).
    python3 fuzz/make_reader_seeds.py fuzz/corpus"""

import hashlib
import os
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per = 8 // depth
    out = bytearray()
    for i in range(0, len(samples), per):
        byte = 0
        for k, s in enumerate(samples[i:i + per]):
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def png(width, height, depth, colour, interlace=False, extra=b"", after=b"", filt=0, trns=b""):
    n = CHANNELS[colour]
    top = (1 << depth) - 1
    pixel = lambda x, y, c: (x * 7 + y * 13 + c * 5) % (top + 1)
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, width, dx))
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw.append(filt)
            row = pack_row([pixel(x, y, c) for x in xs for c in range(n)], depth)
            if filt == 1:  # Sub on whole bytes: enough to exercise the filter
                bpp = max(1, n * depth // 8)
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(len(row)))
            raw += row
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0)
    plte = b""
    if colour == 3:
        plte = chunk(b"PLTE", bytes((i * 40) % 256 for i in range(3 * (top + 1))))
    if trns:
        plte += chunk(b"tRNS", trns)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + plte + chunk(b"IDAT", zlib.compress(bytes(raw)))
            + after + chunk(b"IEND", b""))


def netpbm(magic, width, height, maxval, header_comment=False):
    channels = 3 if magic == b"P6" else 1
    size = 2 if maxval > 255 else 1
    body = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                v = (x * 11 + y * 3 + c) % (maxval + 1)
                body += v.to_bytes(size, "big")
    comment = b"# made for the fuzzer\n" if header_comment else b""
    return magic + b"\n" + comment + b"%d %d\n" % (width, height) + comment + b"%d\n" % maxval + bytes(body)


def pngs():
    depths = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
    for colour, ds in depths.items():
        for depth in ds:
            yield png(7, 5, depth, colour)
            yield png(9, 6, depth, colour, interlace=True)
    text = chunk(b"tEXt", b"Comment\0fuzz") + chunk(b"zTXt", b"Title\0\0" + zlib.compress(b"zempelc"))
    itxt = chunk(b"iTXt", b"Author\0\0\0en\0Autor\0someone")
    meta = (chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"sRGB", b"\0")
            + chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)) + chunk(b"sBIT", b"\x08\x08\x08"))
    yield png(6, 4, 8, 2, extra=meta + text, after=itxt, filt=1)
    yield png(5, 5, 4, 3, trns=bytes([0, 128, 255]))
    yield png(5, 5, 8, 3, interlace=True, trns=bytes([7]))
    yield png(4, 4, 16, 0, trns=struct.pack(">H", 3))
    yield png(4, 3, 8, 2, trns=struct.pack(">HHH", 1, 2, 3))
    yield png(1, 1, 8, 0)


def netpbms():
    yield netpbm(b"P5", 5, 4, 255)
    yield netpbm(b"P5", 3, 3, 65535, header_comment=True)
    yield netpbm(b"P6", 4, 2, 1000)
    yield netpbm(b"P6", 2, 2, 15, header_comment=True)
    yield netpbm(b"P5", 0, 0, 255)


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        for flags in (b"\0", b"\1"):
            data = flags + seed
            name = "seed-" + hashlib.sha1(data).hexdigest()[:16]
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    write(os.path.join(root, "png_reader"), pngs())
    write(os.path.join(root, "netpbm_reader"), netpbms())


if __name__ == "__main__":
    main()
