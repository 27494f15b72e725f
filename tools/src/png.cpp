// PNG reading and writing with libpng. libpng reports errors by longjmp, so
// the functions that call it in a setjmp scope hold only plain values and
// pointers; every buffer is owned by a caller outside that scope.
#include "png.h"

#include <algorithm>
#include <cstring>

#ifdef ZEMPELC_CLI_HAVE_PNG
#include <png.h>
#endif

namespace cli {

namespace {
const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

bool isPngSignature(const unsigned char* sig, size_t n) { return n >= 8 && std::memcmp(sig, kSignature, 8) == 0; }

#ifndef ZEMPELC_CLI_HAVE_PNG

bool pngSupported() { return false; }
std::string pngDescription() { return "no PNG support"; }

Raster readPng(Reader& reader) {
    throw fileError(reader.name(), "PNG support was not built in; this zempelc reads binary PGM/PPM only");
}

void writePng(std::FILE*, const Raster&, const std::string& name) {
    throw fileError(name, "PNG support was not built in; this zempelc writes binary PGM/PPM only");
}

#else

bool pngSupported() { return true; }
std::string pngDescription() { return std::string("libpng ") + png_get_libpng_ver(nullptr); }

namespace {

// What the error handler leaves for the code after setjmp.
struct PngContext {
    Reader* reader = nullptr;
    char message[256] = {};
};

void onError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

// libpng reports some limits it guards memory with as benign errors, which
// are warnings while reading; those are made errors here so that the read
// stops instead of going on without the chunk. Other warnings are ignored.
void onWarning(png_structp png, png_const_charp message) {
    static const char* const kMemoryGuards[] = {"memory", "limit", "too large", "chunk cache", "no space"};
    for (const char* guard : kMemoryGuards)
        if (std::strstr(message, guard)) png_error(png, message);
}

// The bytes of chunk data libpng may hold at once (text, profiles, palettes
// of suggested colours) and how many ancillary chunks it keeps.
constexpr png_alloc_size_t kChunkBytesMax = png_alloc_size_t{16} << 20;
constexpr png_uint_32 kChunkCountMax = 256;

void readBytes(png_structp png, png_bytep out, size_t n) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    size_t got = 0;
    try {
        got = ctx->reader->read(out, n);
    } catch (const Error&) {
        png_error(png, "read error");
    }
    if (got != n) png_error(png, "truncated data");
}

struct PngHeader {
    uint32_t width = 0, height = 0;
    int channels = 0, depth = 0;
    int colorType = 0, fileDepth = 0;
};

// Reads up to the image data and sets the expansions. Returns false after
// a libpng error, with the message in ctx.
// `refused` gets the reason when the declared size is beyond the limits;
// then nothing past the header has been read or allocated.
bool readHeader(png_structp png, png_infop info, PngHeader* h, std::string* refused) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Widths beyond what one row may take are refused by libpng itself; the
    // height only by the tool's own check, below.
    png_set_user_limits(png, static_cast<png_uint_32>(std::min<int64_t>(kMaxImageBytes, 0x7FFFFFFF)), 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, kChunkBytesMax);
    png_set_chunk_cache_max(png, kChunkCountMax);
    png_read_info(png, info);
    h->width = png_get_image_width(png, info);
    h->height = png_get_image_height(png, info);
    h->colorType = png_get_color_type(png, info);
    h->fileDepth = png_get_bit_depth(png, info);
    // The decoded shape, checked before png_read_update_info allocates rows.
    const bool alpha = (h->colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    const int colours = (h->colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    *refused = checkDimensions(h->width, h->height, colours + (alpha ? 1 : 0), h->fileDepth == 16 ? 16 : 8);
    if (!refused->empty()) return true;
    if (h->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (h->colorType == PNG_COLOR_TYPE_GRAY && h->fileDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    h->channels = png_get_channels(png, info);
    h->depth = png_get_bit_depth(png, info);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool writeAll(png_structp png, png_infop info, std::FILE* fp, const Raster& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    static const int kColorTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height), r.depth,
                 kColorTypes[r.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

Raster readPng(Reader& reader) {
    PngContext ctx;
    ctx.reader = &reader;
    ReadStructs s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, onError, onWarning);
    if (!s.png || !(s.info = png_create_info_struct(s.png))) throw fileError(reader.name(), "out of memory");
    png_set_read_fn(s.png, &ctx, readBytes);

    PngHeader h;
    std::string refused;
    if (!readHeader(s.png, s.info, &h, &refused))
        throw fileError(reader.name(), std::string("bad PNG: ") + ctx.message);
    if (!refused.empty()) throw fileError(reader.name(), refused);
    if (h.channels < 1 || h.channels > 4 || (h.depth != 8 && h.depth != 16))
        throw fileError(reader.name(), "unsupported PNG variant (colour type " + std::to_string(h.colorType) +
                                           ", bit depth " + std::to_string(h.fileDepth) + ")");
    Raster r = makeRaster(static_cast<int32_t>(std::min<uint32_t>(h.width, INT32_MAX)),
                          static_cast<int32_t>(std::min<uint32_t>(h.height, INT32_MAX)), h.channels, h.depth,
                          reader.name());
    if (static_cast<uint32_t>(r.width) != h.width || static_cast<uint32_t>(r.height) != h.height)
        throw fileError(reader.name(), "dimensions beyond 2147483647");

    // 16-bit rows arrive big-endian; they are read into a byte buffer and
    // converted, which keeps the result independent of the host's order.
    const size_t rowBytes = static_cast<size_t>(r.width) * static_cast<size_t>(r.channels) * (h.depth / 8);
    std::vector<uint8_t> bytes;
    uint8_t* base = r.samples8.data();
    if (h.depth == 16) {
        bytes.resize(rowBytes * static_cast<size_t>(r.height));
        base = bytes.data();
    }
    std::vector<png_bytep> rows(static_cast<size_t>(r.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = base + y * rowBytes;
    if (!readRows(s.png, s.info, rows.data())) throw fileError(reader.name(), std::string("bad PNG: ") + ctx.message);
    if (h.depth == 16) {
        for (size_t i = 0; i < r.samples16.size(); ++i)
            r.samples16[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    return r;
}

void writePng(std::FILE* fp, const Raster& r, const std::string& name) {
    if (r.channels < 1 || r.channels > 4) throw fileError(name, "PNG holds one to four channels");
    const uint32_t full = r.depth == 8 ? 255u : 65535u;
    const uint32_t maxval = r.maxval ? r.maxval : full;
    const size_t rowBytes = static_cast<size_t>(r.width) * static_cast<size_t>(r.channels) * (r.depth / 8);
    std::vector<uint8_t> bytes;
    const uint8_t* base = r.samples8.data();
    if (r.depth == 16 || maxval != full) {
        bytes.resize(rowBytes * static_cast<size_t>(r.height));
        const size_t count = r.sampleCount();
        for (size_t i = 0; i < count; ++i) {
            uint32_t v = r.depth == 8 ? r.samples8[i] : r.samples16[i];
            if (maxval != full) v = (v * full + maxval / 2) / maxval;  // below 2^32: v <= maxval <= 65535
            if (r.depth == 8) {
                bytes[i] = static_cast<uint8_t>(v);
            } else {
                bytes[2 * i] = static_cast<uint8_t>(v >> 8);
                bytes[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
            }
        }
        base = bytes.data();
    }
    std::vector<png_bytep> rows(static_cast<size_t>(r.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(base + y * rowBytes);

    PngContext ctx;
    WriteStructs s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, onError, onWarning);
    if (!s.png || !(s.info = png_create_info_struct(s.png))) throw fileError(name, "out of memory");
    if (!writeAll(s.png, s.info, fp, r, rows.data())) throw fileError(name, std::string("cannot write PNG: ") + ctx.message);
}

#endif

}  // namespace cli
