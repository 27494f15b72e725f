#!/usr/bin/env python3
"""The pyramid's viewer page in a real browser: makes a grid of coloured
cells, builds its Deep Zoom pyramid with the tool, serves the folder on
127.0.0.1, takes a headless Chromium screenshot of index.html and checks that
each cell's centre shows the cell's colour where the whole image should be;
then opens the page from the file and checks that it says why it cannot show
the image and how to serve the folder.

    viewer_test.py ZEMPELC [SCREENSHOT]    exit 77 (skipped) without Chromium
    viewer_test.py --not-fetched ZEMPELC   a build without the viewer's script: pyramid writes no
                                           page and says how to get the script
"""

import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

COLUMNS, ROWS, CELL = 8, 6, 200
VIEW = (800, 600)


def colour(i, j):
    return ((i * 67 + 20) % 256, (j * 89 + 40) % 256, ((i + j) * 53 + 90) % 256)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def grid_png(path):
    rows = []
    for y in range(ROWS * CELL):
        row = b"".join(bytes(colour(i, y // CELL)) * CELL for i in range(COLUMNS))
        rows.append(b"\0" + row)
    header = struct.pack(">IIBBBBB", COLUMNS * CELL, ROWS * CELL, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 1))
                + chunk(b"IEND", b""))


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: what the browser writes."""
    data = open(path, "rb").read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 6) and interlace == 0, (depth, ctype, interlace)
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * bpp
    out, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return out


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def without_script(tool):
    """Without the script pyramid writes the tiles and no page, and says how to get the script."""
    work = tempfile.mkdtemp()
    try:
        grid_png(os.path.join(work, "grid.png"))
        env = {k: v for k, v in os.environ.items() if k != "ZEMPELC_VIEWER_DIR"}
        run = subprocess.run([tool, "pyramid", "grid.png", "site"], cwd=work, env=env, capture_output=True,
                             text=True, timeout=120)
        site = os.path.join(work, "site")
        problems = []
        if run.returncode != 0:
            problems.append("pyramid failed: " + run.stderr)
        if not os.path.exists(os.path.join(site, "grid.dzi")):
            problems.append("no grid.dzi")
        if os.path.exists(os.path.join(site, "index.html")):
            problems.append("a page was written without its script")
        for says in ("site: no viewer page written", "-DZEMPELC_FETCH_VIEWER=ON", "fetch-openseadragon.sh"):
            if says not in run.stderr:
                problems.append("the note does not say %r: %r" % (says, run.stderr))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if problems:
        print("FAIL: " + "; ".join(problems))
        return 1
    print("no script, no page, and a note on how to get it: 1 passed, 0 failed")
    return 0


def opened_from_file(browser, flags, site):
    """None when the page opened from its file says that it cannot show the image and how to serve it."""
    page = os.path.join(site, "index.html")
    dom = subprocess.run([browser] + flags + ["--dump-dom", "file://" + page], check=True, timeout=120,
                         capture_output=True, text=True).stdout
    start = dom.find('<div id="notice"')
    shown = dom[start:dom.find("</div>", start)] if start >= 0 else ""
    if not shown or "hidden" in shown[:shown.find(">")]:
        return "opened from a file, the page shows no notice"
    for says in ("opened from a file", "python3 -m http.server -d '%s'" % site):
        if says not in shown:
            return "the notice does not say %r: %s" % (says, shown)
    return None


def main():
    tool = sys.argv[1]
    if tool == "--not-fetched":
        return without_script(sys.argv[2])
    browser = chromium()
    if not browser:
        print("SKIP: no Chromium on PATH (bash .ci/deps installs Debian's chromium)")
        return 77
    work = tempfile.mkdtemp()
    try:
        grid_png(os.path.join(work, "grid.png"))
        subprocess.run([tool, "pyramid", "grid.png", "site", "--compression", "1"], cwd=work, check=True)
        site = os.path.join(work, "site")
        if not os.path.exists(os.path.join(site, "openseadragon", "openseadragon.min.js")):
            print("FAIL: the pyramid has no viewer script (was it fetched at build time?)")
            return 1
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        shot = sys.argv[2] if len(sys.argv) > 2 else os.path.join(work, "shot.png")
        common = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                  "--user-data-dir=" + os.path.join(work, "profile"), "--window-size=%d,%d" % VIEW,
                  "--virtual-time-budget=15000"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            common.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
        flags = common + ["--screenshot=" + shot]
        url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
        # Headless Chromium now and then takes its picture before the viewer
        # has laid itself out (a stretched first frame, no controls); such a
        # picture fails the check and the page is shot again, up to five
        # times. Every shot that passes shows every cell's exact colour.
        for attempt in range(5):
            subprocess.run([browser] + flags + [url], check=True, timeout=120, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            problem, fitted = check(read_png(shot))
            if not problem:
                break
            print("attempt %d: %s" % (attempt + 1, problem))
        server.shutdown()
        if not problem:
            problem = opened_from_file(browser, common, site)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if problem:
        print("FAIL: " + problem)
        return 1
    print("viewer shows the whole %dx%d image at %dx%d, and opened from its file says how to serve it: "
          "2 passed, 0 failed" % ((COLUMNS * CELL, ROWS * CELL) + fitted))
    return 0


def check(pixels):
    """None when the picture shows the whole image fitted and every cell's
    colour, else what is wrong; and the image's size on the page."""
    # The page opens on the whole image, centred and scaled to fit: find it
    # along the middle row and column, where the navigator does not reach.
    height, width = len(pixels), len(pixels[0])
    lit = lambda p: max(p) > 24
    xs = [x for x in range(width) if lit(pixels[height // 2][x])]
    ys = [y for y in range(height) if lit(pixels[y][width // 2])]
    if not xs or not ys:
        return "the screenshot shows no image", None
    x0, x1, y0, y1 = xs[0], xs[-1] + 1, ys[0], ys[-1] + 1
    aspect = (x1 - x0) / (y1 - y0)
    if abs(aspect - COLUMNS / ROWS) > 0.03 or x1 - x0 < width // 2:
        return "the image appears %dx%d at (%d, %d), not the whole image fitted" % (x1 - x0, y1 - y0, x0, y0), None
    bad = []
    for j in range(ROWS):
        for i in range(COLUMNS):
            x = x0 + int((i + 0.5) * (x1 - x0) / COLUMNS)
            y = y0 + int((j + 0.5) * (y1 - y0) / ROWS)
            if x >= width - 150 and y < 120:
                continue  # under the navigator
            got, want = pixels[y][x], colour(i, j)
            if max(abs(g - w) for g, w in zip(got, want)) > 6:
                bad.append("cell (%d, %d) at (%d, %d): %s, expected %s" % (i, j, x, y, got, want))
    return ("; ".join(bad) if bad else None), (x1 - x0, y1 - y0)


if __name__ == "__main__":
    sys.exit(main())
