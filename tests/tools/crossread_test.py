#!/usr/bin/env python3
"""Cross-reads with the Python readers users have: tifffile, imagecodecs and
Pillow read what the tool writes (TIFF in every compression, striped, tiled
and BigTIFF; JPEG; PNG) with the expected pixels and metadata, and the tool
reads what they write (TIFF in every compression both imagecodecs and the
system's libtiff have, with predictors, tiles and separate planes; JPEG
baseline and progressive; PNG).

    crossread_test.py ZEMPELC VENV REQUIREMENTS

Runs itself in the virtual environment VENV, made there with the packages of
REQUIREMENTS (pip, from PyPI) when it is missing; exit 77 (skipped) when the
packages cannot be had.
"""

import ctypes
import ctypes.util
import io
import os
import subprocess
import sys
import tempfile
import traceback


def enter_venv(venv, requirements):
    """Re-runs this script with VENV's interpreter, making VENV first."""
    python = os.path.join(venv, "bin", "python")
    stamp = os.path.join(venv, "crossread-installed")
    if not os.path.exists(stamp):
        try:
            subprocess.run([sys.executable, "-m", "venv", "--clear", venv], check=True)
            subprocess.run([python, "-m", "pip", "install", "-q", "--disable-pip-version-check", "-r", requirements],
                           check=True, timeout=600)
        except (OSError, subprocess.SubprocessError) as e:
            print(f"skipped: the Python packages could not be installed ({e})")
            sys.exit(77)
        open(stamp, "w").close()
    os.execv(python, [python] + sys.argv + ["--in-venv"])


if "--in-venv" not in sys.argv:
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    enter_venv(sys.argv[2], sys.argv[3])
try:
    import imagecodecs
    import numpy as np
    import tifffile
    from PIL import Image, ImageCms
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

ZEMPELC = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="zempelc-crossread-")
failures = []
cases = 0


def path(name):
    return os.path.join(WORK, name)


def tool(*args):
    r = subprocess.run([ZEMPELC, *map(str, args), "--quiet"], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError(f"zempelc {' '.join(map(str, args))}: exit {r.returncode}: {r.stderr.strip()}")


def case(name, fn, *args):
    """Runs one case, recording its failure under its name."""
    global cases
    cases += 1
    try:
        fn(*args)
    except Exception:  # noqa: BLE001 - every failure is reported with its case
        failures.append(name)
        print(f"FAIL {name}\n{traceback.format_exc()}")


def check_pixels(got, want, tolerance=0, mean=None):
    """Exact when tolerance is 0; else each sample within tolerance and the
    mean difference within mean."""
    got, want = np.asarray(got), np.asarray(want)
    if got.shape != want.shape or got.dtype != want.dtype:
        raise AssertionError(f"got {got.shape} {got.dtype}, want {want.shape} {want.dtype}")
    d = np.abs(got.astype(np.int64) - want.astype(np.int64))
    if d.max() > tolerance or (mean is not None and d.mean() > mean):
        raise AssertionError(f"max difference {d.max()} (allowed {tolerance}), mean {d.mean():.3f} (allowed {mean})")


RNG = np.random.default_rng(20270101)
W, H = 37, 29  # odd sides: partial strips, tiles and JPEG blocks


def noise(channels, dtype, w=W, h=H):
    top = np.iinfo(dtype).max
    a = RNG.integers(0, top, size=(h, w, channels), endpoint=True, dtype=dtype)
    return a[:, :, 0] if channels == 1 else a


def smooth(channels, w=W, h=H):
    """8-bit samples that a lossy codec keeps close: gradients and a little noise."""
    y, x = np.mgrid[0:h, 0:w]
    planes = [(40 + 150 * x / w + 20 * c + 30 * y / h + RNG.normal(0, 2, x.shape)) for c in range(channels)]
    a = np.clip(np.stack(planes, axis=-1), 0, 255).round().astype(np.uint8)
    return a[:, :, 0] if channels == 1 else a


def expanded(a, fx, fy):
    return np.repeat(np.repeat(a, fy, axis=0), fx, axis=1)


def write_plain_tiff(p, a, **kw):
    """An uncompressed, striped TIFF of interleaved samples; alpha unassociated."""
    channels = 1 if a.ndim == 2 else a.shape[2]
    photometric = "minisblack" if channels < 3 else "rgb"
    extra = {"extrasamples": [2]} if channels in (2, 4) else {}
    tifffile.imwrite(p, a, photometric=photometric, planarconfig="contig", **extra, **kw)


# --- what the tool writes ----------------------------------------------------

TOOL_TIFF_COMPRESSIONS = {"none": 1, "deflate": 8, "lzw": 5, "zstd": 50000, "jpeg": 7}


def tool_writes_tiff(compression, channels, dtype, layout):
    jpeg = compression == "jpeg"
    a = smooth(channels) if jpeg else noise(channels, dtype)
    src, out = path("w-in.tif"), path("w-out.tif")
    write_plain_tiff(src, a)
    extra = {"strips": [], "tiled": ["--tile", 16, 32], "bigtiff": ["--bigtiff"]}[layout]
    tool("expand", 2, 3, src, out, "--compression", compression, *extra)
    with tifffile.TiffFile(out) as t:
        page = t.pages[0]
        if page.compression != TOOL_TIFF_COMPRESSIONS[compression]:
            raise AssertionError(f"stored with compression {page.compression}")
        if t.is_bigtiff != (layout == "bigtiff") or page.is_tiled != (layout == "tiled"):
            raise AssertionError(f"bigtiff {t.is_bigtiff}, tiled {page.is_tiled}")
        if layout == "tiled" and (page.tilewidth, page.tilelength) != (16, 32):
            raise AssertionError(f"tiles of {page.tilewidth}x{page.tilelength}")
        got = page.asarray()
    # JPEG at the default quality 90 on smooth samples.
    check_pixels(got, expanded(a, 2, 3), *((12, 2.0) if jpeg else (0,)))
    if compression in ("deflate", "zstd"):
        # Compressed on worker threads: one strip here, several tiles when tiled.
        threaded = path("w-threads.tif")
        tool("expand", 2, 3, src, threaded, "--compression", compression, "--threads", 3, *extra)
        with tifffile.TiffFile(threaded) as t:
            check_pixels(t.pages[0].asarray(), got)


def tool_writes_tiff_metadata():
    """Resolution (scaled by the factors) and the ICC profile, TIFF to TIFF."""
    icc = bytes(RNG.integers(0, 255, 300, dtype=np.uint8))
    a = noise(3, np.uint8)
    src, out = path("m-in.tif"), path("m-out.tif")
    write_plain_tiff(src, a, resolution=(72, 150), resolutionunit="CENTIMETER", iccprofile=icc)
    tool("expand", 2, 3, src, out, "--compression", "deflate")
    with tifffile.TiffFile(out) as t:
        tags = t.pages[0].tags
        xres, yres = tags["XResolution"].value, tags["YResolution"].value
        if abs(xres[0] / xres[1] - 144) > 1e-6 or abs(yres[0] / yres[1] - 450) > 1e-6:
            raise AssertionError(f"resolution {xres}, {yres}")
        if tags["ResolutionUnit"].value != 3:
            raise AssertionError(f"resolution unit {tags['ResolutionUnit'].value}")
        if bytes(tags["InterColorProfile"].value) != icc:
            raise AssertionError("ICC profile changed")
        check_pixels(t.pages[0].asarray(), expanded(a, 2, 3))


def tool_keeps_tifffile_metadata_true(kind):
    """tifffile's own description (a shaped JSON, ImageJ's, OME-XML) on a
    file the tool transposes: tifffile reads the result as one page of the
    result's shape, logging no warning about metadata that disagrees."""
    import logging
    a = noise(3, np.uint8)
    src, out = path(f"d-{kind}-in.tif"), path(f"d-{kind}-out.tif")
    if kind == "stack":
        tifffile.imwrite(src, np.stack([a[..., 0], a[..., 1]]))
    else:
        tifffile.imwrite(src, a, **{"shaped": {"metadata": {"axes": "YXS", "note": "kept"}},
                                    "imagej": {"imagej": True}, "ome": {"ome": True}}[kind])
    tool("transpose", src, out)
    records = []
    handler = logging.Handler()
    handler.emit = records.append
    logger = logging.getLogger("tifffile")
    logger.addHandler(handler)
    try:
        with tifffile.TiffFile(out) as t:
            got = t.series[0].asarray()
            shaped = t.shaped_metadata
    finally:
        logger.removeHandler(handler)
    if records:
        raise AssertionError("tifffile: " + "; ".join(r.getMessage() for r in records))
    want = np.swapaxes(a if kind != "stack" else a[..., 0], 0, 1)
    check_pixels(got, want)
    if kind == "shaped" and (not shaped or shaped[0].get("note") != "kept" or
                             tuple(shaped[0]["shape"]) != want.shape):
        raise AssertionError(f"shaped metadata {shaped}")


def halved(a):
    """The next pyramid level: the truncated mean of each 2 x 2 block, blocks
    at an odd last column or row as the 1 x 2, 2 x 1 or 1 x 1 blocks they are."""
    h, w = a.shape[:2]
    hh, hw = (h + 1) // 2, (w + 1) // 2
    sums = np.zeros((2 * hh, 2 * hw) + a.shape[2:], np.int64)
    counts = np.zeros((2 * hh, 2 * hw), np.int64)
    sums[:h, :w] = a
    counts[:h, :w] = 1
    s = sums.reshape(hh, 2, hw, 2, *a.shape[2:]).sum(axis=(1, 3))
    n = counts.reshape(hh, 2, hw, 2).sum(axis=(1, 3))
    return (s // (n if a.ndim == 2 else n[:, :, None])).astype(a.dtype)


def tool_writes_pyramidal_tiff(channels):
    a = noise(channels, np.uint8)
    src, out = path("p-in.tif"), path("p-out.tif")
    write_plain_tiff(src, a)
    tool("pyramid", src, out, "--layout", "tiff", "--tile", 16)
    want = [a]
    while want[-1].shape[0] > 16 or want[-1].shape[1] > 16:
        want.append(halved(want[-1]))
    with tifffile.TiffFile(out) as t:
        levels = t.series[0].levels
        if len(levels) != len(want):
            raise AssertionError(f"{len(levels)} levels, want {len(want)}")
        for k, (level, expected) in enumerate(zip(levels, want)):
            try:
                check_pixels(level.asarray(), expected)
            except AssertionError as e:
                raise AssertionError(f"level {k}: {e}") from None


def tool_writes_png(channels, dtype):
    a = noise(channels, dtype)
    src, out = path("p-in.tif"), path("p-out.png")
    write_plain_tiff(src, a, resolution=(300, 200), resolutionunit="INCH")
    tool("expand", 3, 2, src, out)
    want = expanded(a, 3, 2)
    im = Image.open(out)
    dpi = im.info.get("dpi")
    if dpi is None or abs(dpi[0] - 900) > 0.1 or abs(dpi[1] - 400) > 0.1:
        raise AssertionError(f"dpi {dpi}")
    if dtype == np.uint8 or channels == 1:
        # Pillow holds 8-bit images and 16-bit grey ("I;16" or "I").
        got = np.asarray(im)
        check_pixels(got.astype(want.dtype) if got.dtype != want.dtype else got, want)
        if channels == 1 and dtype == np.uint16 and got.max() < 256:
            raise AssertionError("16-bit samples read as 8")
    with open(out, "rb") as f:
        check_pixels(imagecodecs.png_decode(f.read()), want)


def tool_writes_jpeg(channels):
    a = smooth(channels, 64, 48)
    src, out = path("j-in.tif"), path("j-out.jpg")
    write_plain_tiff(src, a)
    # Colour is stored with subsampled chroma: wider at quality 100 than grey.
    for quality, tolerance, mean in ((90, 12, 2.0), (100, 4 if channels == 1 else 10, 0.8 if channels == 1 else 1.6)):
        tool("expand", 1, 1, src, out, "--quality", quality)
        im = Image.open(out)
        if im.mode != ("L" if channels == 1 else "RGB"):
            raise AssertionError(f"mode {im.mode}")
        check_pixels(np.asarray(im), a, tolerance, mean)


def tool_writes_metadata_from_pillow():
    """PNG's ICC profile into JPEG and PNG; JPEG's density, scaled, JPEG to JPEG."""
    icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    a = smooth(3, 40, 30)
    Image.fromarray(a).save(path("i-in.png"), icc_profile=icc)
    for out in ("i-out.jpg", "i-out.png"):
        tool("expand", 1, 1, path("i-in.png"), path(out))
        got = Image.open(path(out)).info.get("icc_profile")
        if got != icc:
            raise AssertionError(f"{out}: ICC profile {None if got is None else len(got)} bytes")
    Image.fromarray(a).save(path("d-in.jpg"), dpi=(100, 120), quality=95)
    tool("expand", 2, 3, path("d-in.jpg"), path("d-out.jpg"))
    dpi = Image.open(path("d-out.jpg")).info.get("dpi")
    if dpi is None or tuple(round(v) for v in dpi) != (200, 360):
        raise AssertionError(f"dpi {dpi}")


# --- what the tool reads -----------------------------------------------------


def libtiff_decodes():
    """Whether the system's libtiff has a codec for a compression tag (True
    when libtiff cannot be asked: the tool then says)."""
    name = ctypes.util.find_library("tiff")
    if not name:
        return lambda tag: True
    lib = ctypes.CDLL(name)
    lib.TIFFIsCODECConfigured.argtypes = [ctypes.c_uint16]
    return lambda tag: bool(lib.TIFFIsCODECConfigured(tag))


def read_back(src):
    """The tool's reading of SRC, through an uncompressed TIFF."""
    out = path("r-out.tif")
    tool("expand", 1, 1, src, out)
    with tifffile.TiffFile(out) as t:
        return t.pages[0].asarray()


# compression for tifffile, its tag, whether it is lossy, the dtypes it
# takes (None: 8 and 16 bit), and the channel counts and layouts it takes.
FOREIGN_TIFF = [
    ("none", 1, False, None, {}),
    ("lzw", 5, False, None, {}),
    ("adobe_deflate", 8, False, None, {}),
    ("deflate", 32946, False, None, {}),
    ("packbits", 32773, False, None, {}),
    ("zstd", 50000, False, None, {}),
    ("lzma", 34925, False, None, {}),
    ("jpeg", 7, True, {np.uint8}, {"channels": {1, 2, 3}}),
    ("webp", 50001, True, {np.uint8}, {"channels": {3, 4}, "contig": True}),
    ("lerc", 34887, False, None, {}),
    ("jpegxl", 50002, False, None, {}),
]
PREDICTED = {"lzw", "adobe_deflate", "deflate", "zstd", "lzma"}


def tool_reads_tiff(compression, lossy, channels, dtype, predictor, tiled, separate):
    a = smooth(channels) if lossy else noise(channels, dtype)
    if dtype == np.uint16 and lossy:
        a = a.astype(np.uint16) * 257
    src = path("f-in.tif")
    photometric = "minisblack" if channels < 3 else "rgb"
    kw = {
        "photometric": photometric,
        "planarconfig": "separate" if separate else "contig",
        "compression": None if compression == "none" else compression,
        "rowsperstrip": 7,
    }
    if channels in (2, 4):
        kw["extrasamples"] = [2]
    if predictor:
        kw["predictor"] = 2
    if tiled:
        kw["tile"] = (16, 32)
        del kw["rowsperstrip"]
    data = np.moveaxis(a, -1, 0) if separate and a.ndim == 3 else a
    tifffile.imwrite(src, data, **kw)
    with tifffile.TiffFile(src) as t:
        stored = t.pages[0].asarray()
    if separate and a.ndim == 3:
        stored = np.moveaxis(stored, 0, -1)
    if not lossy:
        check_pixels(stored, a)  # the file holds what was meant
    # Lossy files: the tool's decoding against tifffile's of the same file.
    check_pixels(read_back(src), stored, 2 if lossy else 0)


def tool_reads_pillow(mode, fmt, options):
    if mode in ("L", "RGB"):
        a = smooth(1 if mode == "L" else 3) if fmt == "JPEG" else noise(1 if mode == "L" else 3, np.uint8)
        im = Image.fromarray(a)
    elif mode in ("LA", "RGBA"):
        im = Image.fromarray(noise(len(mode), np.uint8))
    elif mode == "I;16":
        im = Image.fromarray(noise(1, np.uint16))
    elif mode == "P":
        im = Image.fromarray(noise(1, np.uint8) % 16).convert("P")
        im.putpalette(bytes(RNG.integers(0, 255, 16 * 3, dtype=np.uint8)))
    else:  # "1"
        im = Image.fromarray(noise(1, np.uint8) > 127)
    src = path("q-in." + ("jpg" if fmt == "JPEG" else "png"))
    im.save(src, fmt, **options)
    decoded = Image.open(src)
    if mode == "P":
        want = np.asarray(decoded.convert("RGB"))
        out = path("q-out.png")
        tool("expand", 1, 1, src, out)  # PNG to PNG keeps the palette
        got = Image.open(out)
        if got.mode != "P":
            raise AssertionError(f"palette image written as {got.mode}")
        check_pixels(np.asarray(got.convert("RGB")), want)
        return
    want = np.asarray(decoded)
    if mode == "1":
        want = want.astype(np.uint8) * 255
    elif mode == "I;16" and want.dtype != np.uint16:
        want = want.astype(np.uint16)
    # Pillow and the tool decode JPEG with the same kind of library: within 1.
    check_pixels(read_back(src), want, 1 if fmt == "JPEG" else 0)


def main():
    for compression in TOOL_TIFF_COMPRESSIONS:
        for channels in (1, 2, 3, 4):
            for dtype in (np.uint8, np.uint16):
                if compression == "jpeg" and (dtype != np.uint8 or channels in (2, 4)):
                    continue
                for layout in ("strips", "tiled", "bigtiff"):
                    name = f"tool writes TIFF {compression} {channels}ch {np.dtype(dtype).itemsize * 8}-bit {layout}"
                    case(name, tool_writes_tiff, compression, channels, dtype, layout)
    case("tool writes TIFF resolution and ICC", tool_writes_tiff_metadata)
    for kind in ("shaped", "stack", "imagej", "ome"):
        case(f"tool keeps tifffile's {kind} description true", tool_keeps_tifffile_metadata_true, kind)
    for channels in (1, 2, 3, 4):
        case(f"tool writes a pyramidal TIFF {channels}ch", tool_writes_pyramidal_tiff, channels)
    for channels in (1, 2, 3, 4):
        for dtype in (np.uint8, np.uint16):
            case(f"tool writes PNG {channels}ch {np.dtype(dtype).itemsize * 8}-bit", tool_writes_png, channels, dtype)
    for channels in (1, 3):
        case(f"tool writes JPEG {channels}ch", tool_writes_jpeg, channels)
    case("tool writes ICC and density from Pillow's files", tool_writes_metadata_from_pillow)

    decodes = libtiff_decodes()
    for compression, tag, lossy, dtypes, limits in FOREIGN_TIFF:
        if compression != "none":
            if not decodes(tag):
                print(f"not tried: {compression} (the system's libtiff does not decode it)")
                continue
            try:
                tifffile.imwrite(io.BytesIO(), np.zeros((8, 8, 3), np.uint8), photometric="rgb", compression=compression)
            except Exception as e:  # noqa: BLE001 - the codec is missing from this imagecodecs
                print(f"not tried: {compression} (tifffile cannot write it: {e})")
                continue
        for channels in sorted(limits.get("channels", {1, 2, 3, 4})):
            for dtype in sorted(dtypes or {np.uint8, np.uint16}, key=lambda d: np.dtype(d).itemsize):
                bits = np.dtype(dtype).itemsize * 8
                for predictor in (False, True) if compression in PREDICTED else (False,):
                    for tiled, separate in ((False, False), (True, False), (False, True), (True, True)):
                        if separate and limits.get("contig"):
                            continue
                        name = (f"tool reads tifffile {compression} {channels}ch {bits}-bit"
                                f"{' predictor' if predictor else ''}{' tiled' if tiled else ''}"
                                f"{' separate' if separate else ''}")
                        case(name, tool_reads_tiff, compression, lossy, channels, dtype, predictor, tiled, separate)
    for mode in ("L", "RGB"):
        case(f"tool reads Pillow JPEG baseline {mode}", tool_reads_pillow, mode, "JPEG", {"quality": 90})
        case(f"tool reads Pillow JPEG progressive {mode}", tool_reads_pillow, mode, "JPEG",
             {"quality": 85, "progressive": True})
    for mode in ("1", "L", "LA", "RGB", "RGBA", "I;16", "P"):
        case(f"tool reads Pillow PNG {mode}", tool_reads_pillow, mode, "PNG", {})

    print(f"{cases - len(failures)} of {cases} cross-reads passed")
    if failures:
        print("failed:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
