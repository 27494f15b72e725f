// JPEG test files with libjpeg, and a plain marker walk.
#include "jpeg_support.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#ifdef ZEMPELC_CLI_HAVE_JPEG
#  include <jpeglib.h>
#endif

namespace clitest {

namespace {

const char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";

// Reads a big-endian 16-bit value, the byte order JPEG uses for markers and lengths. The uint8_t
// casts stop a signed char from sign-extending: bytes FF and D8 give 0xFF00 | 0xD8 = 0xFFD8. There
// is no bounds check, so the caller must know that at + 1 lies inside the string.
uint32_t be16(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8 | static_cast<uint8_t>(s[at + 1]);
}

}  // namespace

JpegMarkers readJpegMarkers(const std::string& s) {
    JpegMarkers m;
    if (s.size() < 4 || be16(s, 0) != 0xFFD8) throw std::runtime_error("not a JPEG");
    // Keyed by sequence number, so the profile can be joined in numeric order whatever order the
    // segments have in the file.
    std::map<int, std::string> icc;
    // Needs the two marker bytes and the two length bytes to be present. A file that runs out
    // before a scan ends the loop without an error and leaves headerBytes at 0.
    for (size_t at = 2; at + 4 <= s.size();) {
        if (static_cast<uint8_t>(s[at]) != 0xFF) throw std::runtime_error("bad marker");
        const int marker = static_cast<uint8_t>(s[at + 1]);
        const size_t length = be16(s, at + 2);
        // Entropy-coded data follows the scan header and carries no length, so the walk cannot go
        // on past it. With the marker at 600 and a length of 12, headerBytes becomes 614.
        if (marker == 0xDA) {  // the first scan
            m.headerBytes = at + 2 + length;
            break;
        }
        // The length counts its own two bytes but not the marker. A value below 2 would wrap the
        // length - 2 below to a huge size.
        if (length < 2 || at + 2 + length > s.size()) throw std::runtime_error("bad segment length");
        const std::string body = s.substr(at + 4, length - 2);
        // The body holds a five-byte identifier, two version bytes, the unit at 7 and the
        // densities at 8 and 10, so 12 bytes are needed before these are read.
        if (marker == 0xE0 && body.compare(0, 5, std::string("JFIF\0", 5)) == 0 && body.size() >= 12) {
            m.jfif = true;
            m.densityUnit = static_cast<uint8_t>(body[7]);
            m.densityX = static_cast<int>(be16(body, 8));
            m.densityY = static_cast<int>(be16(body, 10));
        } else if (marker == 0xE1 && body.compare(0, 6, std::string("Exif\0\0", 6)) == 0) {
            m.exif.assign(body.begin() + 6, body.end());
        } else if (marker == 0xE1 &&
                   body.compare(0, sizeof kXmpNamespace, std::string(kXmpNamespace, sizeof kXmpNamespace)) == 0) {
            m.xmp.assign(body.begin() + sizeof kXmpNamespace, body.end());
        } else if (marker == 0xE2 && body.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0) {
            // Byte 12 is the piece's sequence number, byte 13 the number of pieces, and the
            // profile data starts at 14. A repeated number replaces the earlier piece in the map,
            // while iccPieces still counts both segments.
            icc[static_cast<uint8_t>(body[12])] = body.substr(14);
            ++m.iccPieces;
        }
        at += 2 + length;
    }
    for (const auto& piece : icc) m.icc.insert(m.icc.end(), piece.second.begin(), piece.second.end());
    return m;
}

#ifndef ZEMPELC_CLI_HAVE_JPEG

bool haveJpeg() { return false; }

#else

bool haveJpeg() { return true; }

std::string jpegBytes(const Image& image, const JpegOptions& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);  // test images are well-formed: libjpeg's exit on error is fine here
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(image.width);
    c.image_height = static_cast<JDIMENSION>(image.height);
    // For CMYK the row is four samples wide even though the image itself has fewer channels; the
    // fill loop below supplies the difference.
    const int stored = o.cmyk ? 4 : image.channels;
    c.input_components = stored;
    c.in_color_space = o.cmyk ? JCS_CMYK : image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are derived from in_color_space, so that must be set first. They also reset
    // quality, colour space, density and JFIF settings, so each override has to come after this
    // call.
    jpeg_set_defaults(&c);
    // The default for RGB input is to store YCbCr. This call also turns the JFIF header off, which
    // is why write_JFIF_header is set further down.
    if (o.rgbStored) jpeg_set_colorspace(&c, JCS_RGB);
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&c);
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    c.restart_in_rows = o.restartRows;
    if (o.markers.jfif) c.write_JFIF_header = TRUE;
    // Comes after the jfif line so that CMYK wins when both are asked for: JFIF covers only grey
    // and YCbCr.
    if (o.cmyk) c.write_JFIF_header = FALSE;
    if (o.markers.jfif) {
        c.density_unit = static_cast<UINT8>(o.markers.densityUnit);
        c.X_density = static_cast<UINT16>(o.markers.densityX);
        c.Y_density = static_cast<UINT16>(o.markers.densityY);
    }
    // Writes the start of the file. Extra markers are accepted only between this call and the
    // first scanline, which fixes the place of the three blocks below.
    jpeg_start_compress(&c, TRUE);
    if (!o.markers.exif.empty()) {
        // The explicit length keeps both trailing NULs, which readJpegMarkers compares as part of
        // the identifier.
        std::string m("Exif\0\0", 6);
        m.append(o.markers.exif.begin(), o.markers.exif.end());
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(m.data()),
                          static_cast<unsigned>(m.size()));
    }
    if (!o.markers.xmp.empty()) {
        // sizeof includes the terminating NUL, which belongs to the identifier that separates the
        // namespace from the packet.
        std::string m(kXmpNamespace, sizeof kXmpNamespace);
        m.append(o.markers.xmp.begin(), o.markers.xmp.end());
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(m.data()),
                          static_cast<unsigned>(m.size()));
    }
    if (!o.markers.icc.empty())
        jpeg_write_icc_profile(&c, o.markers.icc.data(), static_cast<unsigned>(o.markers.icc.size()));
    std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * static_cast<size_t>(stored));
    // Samples are interleaved by pixel: in a 2-wide RGB image, x = 1, y = 1, k = 2 reads index (1
    // * 2 + 1) * 3 + 2 = 11. With CMYK from RGB, k = 3 is past the image's channels and is written
    // as 0.
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x)
            for (int k = 0; k < stored; ++k)
                row[static_cast<size_t>(x * stored + k)] =
                    k < image.channels
                        ? static_cast<JSAMPLE>(
                              image.samples[static_cast<size_t>((y * image.width + x) * image.channels + k)])
                        : 0;
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer and its size are final only after jpeg_finish_compress. libjpeg leaves the memory
    // to the caller, so it is copied here and freed below.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

Image decodeJpeg(const std::string& bytes) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    // Must be set between reading the header and starting the decompression, which fixes
    // output_components and the conversion from them.
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    Image im;
    im.width = static_cast<int32_t>(d.output_width);
    im.height = static_cast<int32_t>(d.output_height);
    im.channels = d.output_components;
    std::vector<JSAMPLE> row(static_cast<size_t>(im.width) * static_cast<size_t>(im.channels));
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        im.samples.insert(im.samples.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return im;
}

#endif

}  // namespace clitest
