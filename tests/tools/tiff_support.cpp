// TIFF test files: libtiff writing and reading by scanlines and whole
// tiles, and hand-made IFDs.
#include "tiff_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace clitest {

namespace {

// Appends the low byte first, as the "II" byte order demands: 0x0102 becomes 02 01. Bits above the
// sixteenth are dropped.
void put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so 0x01020304 becomes 04 03 02 01.
void put32(std::string* s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

}  // namespace

// Lays the file out as header, payload, then a single IFD. Fields are written as given, so a value
// kept outside its entry must already be an absolute file offset into the payload, counted from
// kTiffPayloadOffset.
std::string handMadeTiff(std::vector<TiffField> fields, const std::string& payload, bool loop) {
    // TIFF wants the entries in ascending tag order. The vector is a by-value copy, so the
    // caller's order is untouched; entries with equal tags may end up in either order.
    std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    std::string s = "II*";
    // Pushed separately because a NUL inside the literal would end it. The bytes 2A 00 are the
    // little-endian 42 that marks a classic TIFF.
    s.push_back('\0');
    std::string body = payload;
    // An IFD has to begin on an even offset; a five-byte payload is padded to six.
    if (body.size() % 2) body.push_back('\0');
    // This points at the entry count only while kTiffPayloadOffset equals the eight header bytes:
    // four of signature and the four of this offset.
    const auto ifd = static_cast<uint32_t>(kTiffPayloadOffset + body.size());
    put32(&s, ifd);
    s += body;
    put16(&s, static_cast<uint32_t>(fields.size()));
    for (const TiffField& f : fields) {
        put16(&s, f.tag);
        put16(&s, f.type);
        put32(&s, f.count);
        // A single SHORT sits in the first two bytes of the four-byte value field and the rest is
        // zero. For other types and counts the whole field is written, either as the value or as
        // an offset.
        if (f.type == 3 && f.count == 1) {
            put16(&s, f.value);
            put16(&s, 0);
        } else {
            put32(&s, f.value);
        }
    }
    // The offset of the next IFD: 0 ends the chain, while pointing back at this one makes a
    // directory chain that never ends.
    put32(&s, loop ? ifd : 0);
    return s;
}

#ifdef ZEMPELC_CLI_HAVE_TIFF

namespace {

// Sample `i` of the image in the byte width of its depth, native order.
void putSample(std::vector<uint8_t>* out, const Image& im, size_t i) {
    const uint32_t v = im.samples[i];
    // Depths below 8 would divide to 0, so they still take one byte here.
    const int bytes = std::max(1, im.depth / 8);
    if (bytes == 1) {
        out->push_back(static_cast<uint8_t>(v));
        return;
    }
    const uint64_t wide = v;
    uint8_t b[8] = {};
    // Copied in the machine's own byte order because libtiff takes samples that way and swaps them
    // itself when the file's order differs.
    if (bytes == 2) {
        const auto n = static_cast<uint16_t>(wide);
        std::memcpy(b, &n, 2);
    } else {
        const auto n = static_cast<uint32_t>(wide);
        std::memcpy(b, &n, 4);
    }
    out->insert(out->end(), b, b + bytes);
}

// Rows y0..y0+rows-1, columns x0..x0+columns-1 of sample plane `plane`
// (-1: all samples interleaved), padded with zeros to `padWidth` x `padRows`.
std::vector<uint8_t> region(const Image& im, int64_t x0, int64_t y0, int64_t padWidth, int64_t padRows, int plane) {
    std::vector<uint8_t> out;
    const int samples = plane < 0 ? im.channels : 1;
    const int bytes = std::max(1, im.depth / 8);
    // Walks the padded area, not the image, so a tile over the right or bottom edge still comes
    // out full size. Strips pass their exact size and get no padding.
    for (int64_t y = y0; y < y0 + padRows; ++y)
        for (int64_t x = x0; x < x0 + padWidth; ++x)
            for (int s = 0; s < samples; ++s) {
                if (x >= im.width || y >= im.height) {
                    out.insert(out.end(), static_cast<size_t>(bytes), 0);
                    continue;
                }
                // The image is interleaved, so one plane is picked by a fixed channel offset: with
                // width 4 and 3 channels, x = 1, y = 2, plane 1 gives (2 * 4 + 1) * 3 + 1 = 28.
                putSample(&out, im, static_cast<size_t>((y * im.width + x) * im.channels + (plane < 0 ? s : plane)));
            }
    return out;
}

// 1, 2 and 4-bit samples packed most significant first, one plane.
std::vector<uint8_t> packedRows(const Image& im) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < im.height; ++y) {
        // Reset for each row, since TIFF rows start on a byte boundary.
        uint32_t acc = 0;
        int bits = 0;
        for (int32_t x = 0; x < im.width * im.channels; ++x) {
            // Depths 1, 2 and 4 divide 8, so bits reaches exactly 8 and no sample straddles two
            // bytes. At depth 2 the samples 1, 2, 3, 0 give 01 10 11 00 = 0x6C.
            acc = acc << im.depth | im.samples[static_cast<size_t>(y) * im.width * im.channels + x];
            bits += im.depth;
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                bits = 0;
            }
        }
        // Shifts an unfinished byte up so its samples stay at the top: one-bit samples 1, 0, 1
        // leave acc = 5, which is written as 5 << 5 = 0xA0.
        if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    }
    return out;
}

// Sets all tags first and then writes the data, because libtiff fixes the strip or tile layout and
// the codec setup at the first write. One call makes one directory.
void writePage(TIFF* t, const Image& im, const TiffLayout& l) {
    // TIFFSetField is variadic, so nothing converts its arguments; the casts give each tag the
    // type libtiff will fetch.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(im.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(im.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(im.depth));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(im.channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Selecting the compression also registers the codec's own tags, so this must come before the
    // predictor below and before codec tags set by l.fields.
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    // A negative photometric means choose by channel count: RGB from three channels up, otherwise
    // grey with 0 as black.
    const int photometric = l.photometric >= 0 ? l.photometric
                            : im.channels >= 3 ? PHOTOMETRIC_RGB
                                               : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(photometric));
    const int colours = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ? 3
                        : photometric == PHOTOMETRIC_SEPARATED                             ? 4
                                                                                           : 1;
    // Channels beyond those the photometric accounts for must be declared as extra samples. Four
    // channels as RGB give one entry, five give two, all with the same alphaType.
    if (im.channels > colours) {
        std::vector<uint16_t> extras(static_cast<size_t>(im.channels - colours), l.alphaType);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extras.size()), extras.data());
    }
    if (l.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (!l.colormap.empty()) {
        // The map holds all reds, then all greens, then all blues: 48 values at depth 4 give n =
        // 16 and arrays starting at 0, 16 and 32.
        const size_t n = l.colormap.size() / 3;  // 2^depth entries a colour
        TIFFSetField(t, TIFFTAG_COLORMAP, l.colormap.data(), l.colormap.data() + n, l.colormap.data() + 2 * n);
    }
    if (l.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileHeight);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    }
    // Runs after the standard tags and before any data, so the callback can add tags or override
    // those above.
    if (l.fields) l.fields(t);
    const int planes = l.separate ? im.channels : 1;
    bool ok = true;
    // The packed image goes out whole as strip 0, so this path needs a stripped, interleaved
    // layout whose rowsPerStrip covers the full height.
    if (im.depth < 8) {
        std::vector<uint8_t> data = packedRows(im);
        ok = TIFFWriteEncodedStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())) >= 0;
    } else if (l.tiled) {
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < static_cast<uint32_t>(im.height); y += l.tileHeight)
                for (uint32_t x = 0; x < static_cast<uint32_t>(im.width); x += l.tileWidth) {
                    std::vector<uint8_t> tile = region(im, x, y, l.tileWidth, l.tileHeight, l.separate ? plane : -1);
                    // Once a write has failed, the short circuit skips the later ones and the
                    // failure is reported after the loops. The plane takes part in the tile
                    // number, as separate planes have their own tiles.
                    ok = ok && TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, static_cast<uint16_t>(plane)),
                                                    tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
                }
    } else {
        // Rounds up: 10 rows at 4 a strip make (10 + 3) / 4 = 3 strips.
        const uint32_t strips = (static_cast<uint32_t>(im.height) + l.rowsPerStrip - 1) / l.rowsPerStrip;
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t s = 0; s < strips; ++s) {
                // The last strip holds only what is left, here 10 - 8 = 2 rows.
                const int64_t rows = std::min<int64_t>(l.rowsPerStrip, im.height - int64_t{s} * l.rowsPerStrip);
                std::vector<uint8_t> strip = region(im, 0, int64_t{s} * l.rowsPerStrip, im.width, rows,
                                                    l.separate ? plane : -1);
                // With separate planes the strips are numbered plane by plane: of 3 strips a
                // plane, strip 2 of plane 1 is number 5.
                ok = ok && TIFFWriteEncodedStrip(t, s + static_cast<uint32_t>(plane) * strips, strip.data(),
                                                 static_cast<tmsize_t>(strip.size())) >= 0;
            }
    }
    // Writing the directory closes this page and gives the handle a fresh one, which lets
    // writeTiff call writePage again for the next.
    if (!ok || !TIFFWriteDirectory(t)) throw std::runtime_error("libtiff could not write the test page");
}

}  // namespace

void writeTiff(const fs::path& p, const std::vector<std::pair<Image, TiffLayout>>& pages) {
    // at() throws on an empty list before any file is created. BigTIFF and byte order belong to
    // the whole file, so only the first page's choice counts.
    const TiffLayout& first = pages.at(0).second;
    const std::string mode = std::string("w") + (first.bigtiff ? "8" : "") + (first.bigEndian ? "b" : "l");
    TIFF* t = TIFFOpen(p.c_str(), mode.c_str());
    if (!t) throw std::runtime_error("cannot create " + p.string());
    for (const auto& page : pages) writePage(t, page.first, page.second);
    // Flushes and closes, so the file can be read back as soon as writeTiff returns.
    TIFFClose(t);
}

void writeTiff(const fs::path& p, const Image& image, const TiffLayout& layout) { writeTiff(p, {{image, layout}}); }

std::string tiffBytes(const Image& image, const TiffLayout& layout) {
    ScratchDir d;
    writeTiff(d / "x.tif", image, layout);
    return readFile(d / "x.tif");
}

// Reads the tags as stored and then the samples, always into an interleaved image. The page number
// counts from 0.
StoredTiff readStoredTiff(const fs::path& p, int page) {
    TIFF* t = TIFFOpen(p.c_str(), "r");
    if (!t) throw std::runtime_error("libtiff cannot open " + p.string());
    StoredTiff s;
    s.pages = TIFFNumberOfDirectories(t);
    if (!TIFFSetDirectory(t, static_cast<tdir_t>(page))) throw std::runtime_error("no such page");
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter supplies the standard's value when the tag is absent, such as one bit
    // and one sample; the plain getter leaves the variable as it was.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &s.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &s.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &s.planar);
    // The predictor tag belongs to a codec, so for uncompressed data it is not asked for and
    // s.predictor keeps its initial value.
    if (s.compression != COMPRESSION_NONE) TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &s.predictor);
    s.tiled = TIFFIsTiled(t) != 0;
    s.bigtiff = TIFFIsBigTIFF(t) != 0;
    if (s.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &s.tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &s.tileHeight);
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &s.rowsPerStrip);
    }
    uint16_t extraCount = 0;
    uint16_t* extras = nullptr;
    // libtiff owns the array and drops it when the file is closed, so the values are copied out at
    // once. The ICC profile below is treated the same way.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extras))
        s.extraSamples.assign(extras, extras + extraCount);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
        s.colormap.assign(r, r + 256);
        s.colormap.insert(s.colormap.end(), g, g + 256);
        s.colormap.insert(s.colormap.end(), b, b + 256);
    }
    // True only when both directions are present; without an X resolution the Y one is not even
    // fetched.
    s.hasResolution = TIFFGetField(t, TIFFTAG_XRESOLUTION, &s.xResolution) &&
                      TIFFGetField(t, TIFFTAG_YRESOLUTION, &s.yResolution);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &s.resolutionUnit);
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc))
        s.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccBytes);
    for (int tag : {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_PAGENAME,
                    TIFFTAG_SOFTWARE, TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT}) {
        char* text = nullptr;
        if (TIFFGetField(t, static_cast<uint32_t>(tag), &text) && text) s.texts.emplace_back(tag, text);
    }
    // Makes libtiff hand out RGB instead of subsampled YCbCr. It has to precede the tile and
    // scanline size queries, which depend on it; s.photometric still tells what the file stores.
    if (s.compression == COMPRESSION_JPEG && s.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    Image& im = s.image;
    im.width = static_cast<int32_t>(w);
    im.height = static_cast<int32_t>(h);
    im.channels = spp;
    im.depth = bits;
    im.maxval = bits == 16 ? 65535 : 255;
    im.samples.assign(static_cast<size_t>(w) * h * spp, 0);
    const int bytes = bits / 8;
    // Interleaved data is one pass with spp samples a pixel; separate planes are spp passes with
    // one sample each. In both cases plane + k is the channel in the output.
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const int perPixel = planes == 1 ? spp : 1;
    auto sample = [&](const uint8_t* at) -> uint16_t {
        if (bytes == 1) return *at;
        uint16_t v = 0;
        // memcpy avoids an unaligned read. libtiff has already put the bytes in native order.
        std::memcpy(&v, at, 2);
        return v;
    };
    if (s.tiled) {
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y0 = 0; y0 < h; y0 += s.tileHeight)
                for (uint32_t x0 = 0; x0 < w; x0 += s.tileWidth) {
                    if (TIFFReadTile(t, tile.data(), x0, y0, 0, static_cast<uint16_t>(plane)) < 0)
                        throw std::runtime_error("libtiff cannot read a tile of " + p.string());
                    // The tile comes back with its padding, so the copy is clipped to the image:
                    // at width 100 and tiles 64 wide, the second column covers x = 64 to 99. The
                    // source index still steps by the full tile width.
                    for (uint32_t y = y0; y < std::min(h, y0 + s.tileHeight); ++y)
                        for (uint32_t x = x0; x < std::min(w, x0 + s.tileWidth); ++x)
                            for (int k = 0; k < perPixel; ++k)
                                im.samples[(size_t{y} * w + x) * spp + static_cast<size_t>(plane + k)] = sample(
                                    &tile[((size_t{y - y0} * s.tileWidth + (x - x0)) * perPixel + k) * bytes]);
                }
    } else {
        // For separate planes libtiff's scanline size covers one plane only, matching perPixel = 1
        // below.
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < h; ++y) {
                if (TIFFReadScanline(t, line.data(), y, static_cast<uint16_t>(plane)) < 0)
                    throw std::runtime_error("libtiff cannot read a row of " + p.string());
                for (uint32_t x = 0; x < w; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        im.samples[(size_t{y} * w + x) * spp + static_cast<size_t>(plane + k)] = sample(
                            &line[(size_t{x} * perPixel + k) * bytes]);
            }
    }
    TIFFClose(t);
    return s;
}

#endif

}  // namespace clitest
