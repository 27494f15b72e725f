// TIFF reading and writing with libtiff, over the tool's own byte sources
// (a file or bytes in memory) through TIFFClientOpenExt. libtiff reports
// errors through a per-file handler, which keeps the first message for the
// exception the call then throws; warnings are dropped. Reading decodes one
// strip, or one row of tiles, at a time into a band of rows held as libtiff
// gives them (interleaved, native byte order), sized and checked against
// kMaxTiffChunkBytes before it is allocated; rows are converted from it to
// the tool's row layout as they are asked for. Writing gathers rows into the
// same kind of band and writes it as a strip, or cut into a row of tiles;
// on several threads (--threads), deflate and zstd strips and tiles are
// compressed here (libdeflate or zlib, libzstd) by worker threads and
// written raw, in order.
#include "tiffio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#ifdef ZEMPELC_CLI_HAVE_TIFF
#  include <sys/stat.h>
// libtiff's header, not this directory's of the same name.
#  include <tiffio.h>  // NOLINT(readability-duplicate-include)

#  include <memory>
#  include <stdexcept>

#  include "workers.h"
#  if defined(ZEMPELC_CLI_HAVE_LIBDEFLATE)
#    include <libdeflate.h>
// Defined whichever of libdeflate and zlib is found, so the code below tests one macro to learn
// whether deflate can run on worker threads. Without it, deflate chunks go through libtiff's own
// encoder.
#    define ZEMPELC_TIFF_DEFLATE_THREADS 1
#  elif defined(ZEMPELC_CLI_HAVE_ZLIB)
#    include <zlib.h>
#    define ZEMPELC_TIFF_DEFLATE_THREADS 1
#  endif
#  ifdef ZEMPELC_CLI_HAVE_ZSTD
#    include <zstd.h>
#  endif
#endif

namespace imageio {

// The number after the byte-order mark is 16 bits in the file's own order, so 42 reads "II" 42 0
// in a little-endian file and "MM" 0 42 in a big-endian one; 43 marks BigTIFF. Fewer than four
// bytes cannot be told apart and give false.
bool isTiffSignature(const unsigned char* sig, size_t n) {
    if (n < 4) return false;
    const bool little = sig[0] == 'I' && sig[1] == 'I' && (sig[2] == 42 || sig[2] == 43) && sig[3] == 0;
    const bool big = sig[0] == 'M' && sig[1] == 'M' && sig[2] == 0 && (sig[3] == 42 || sig[3] == 43);
    return little || big;
}

// Matches the exact lower-case name. *out is left untouched when the name is unknown, so a
// caller's earlier value survives a false result.
bool tiffCompressionNamed(const std::string& name, TiffCompression* out) {
    static const struct {
        const char* name;
        TiffCompression compression;
    } kNames[] = {{"none", TiffCompression::None},
                  {"deflate", TiffCompression::Deflate},
                  {"lzw", TiffCompression::Lzw},
                  {"zstd", TiffCompression::Zstd},
                  {"jpeg", TiffCompression::Jpeg}};
    for (const auto& n : kNames)
        if (name == n.name) {
            *out = n.compression;
            return true;
        }
    return false;
}

namespace {
// Strips of about this many bytes.
constexpr int64_t kStripBytes = int64_t{256} << 10;
}  // namespace

// Estimates the finished file from above, because the choice is fixed when the file is opened,
// before a byte is compressed. For 40000x30000 8-bit RGB uncompressed, raw is 3,600,000,000 bytes
// in 15,000 strips; with 120,000 bytes of tables and 16 MiB of slack it stays below 4,294,967,295
// and the file is classic. With LZW the raw size is doubled and the answer is BigTIFF.
bool tiffWantsBigTiff(const TiffOutput& output, const std::vector<std::pair<int32_t, int32_t>>& levels,
                      int64_t pixelBytes, int64_t metadataBytes) {
    if (output.bigtiff) return true;
    const bool tiled = output.tileWidth > 0 && output.tileHeight > 0;
    const int64_t limit = UINT32_MAX;
    int64_t raw = 0, chunks = 0;
    for (const auto& level : levels) {
        const int64_t width = level.first, height = level.second;
        if (tiled) {
            // Both counts round up, and raw then counts whole tiles, because edge tiles are stored
            // at full size. A level 1000 pixels wide in tiles of 256 has (1000 + 255) / 256 = 4
            // across, counted as 1024 pixels.
            const int64_t across = (width + output.tileWidth - 1) / output.tileWidth;
            const int64_t down = (height + output.tileHeight - 1) / output.tileHeight;
            chunks += across * down;
            raw += across * down * output.tileWidth * output.tileHeight * pixelBytes;
        } else {
            const int64_t rowBytes = width * pixelBytes;
            // The same rule as TiffWriter's strips: as many rows as fit 256 KiB, but at least one.
            // A row of 3000 bytes gives 87 rows, so 1000 rows make 12 strips. For JPEG the writer
            // rounds the rows up to 16, so the count here then errs on the high side.
            const int64_t rows = std::max<int64_t>(1, kStripBytes / std::max<int64_t>(1, rowBytes));
            chunks += (height + rows - 1) / rows;
            raw += rowBytes * height;
        }
        // Rows are at most kMaxRowBytes, so a level stays far from overflow.
        if (raw > limit || chunks > limit) return true;
    }
    // Past the loop raw and chunks are both at most 4,294,967,295, so doubling one and multiplying
    // the other by 72 stay well within 64 bits.
    const TiffCompression c = output.compression;
    const int64_t grown = c == TiffCompression::Lzw || c == TiffCompression::Jpeg ? 2 * raw
                          : c == TiffCompression::None                            ? raw
                                                                                  : raw + raw / 64;
    // A classic file's offset and byte count (4 bytes each), and the codec's
    // framing, for every strip or tile; the directories in the slack.
    const int64_t perChunk = 8 + (c == TiffCompression::None ? 0 : 64);
    return grown + chunks * perChunk + metadataBytes + (int64_t{1} << 24) > limit;
}

// An empty string means TIFF can be written. The stubs for a build without libtiff use the other
// result as the text of their exceptions.
std::string tiffRefusal(const std::string&, int) {
    if (tiffSupported()) return {};
    return "TIFF support was not built in; this zempelc cannot write TIFF";
}

namespace {

// Null for a value without a name here; compressionText() then prints the number, so a page with
// an unknown compression can still be described.
const char* compressionName(int c) {
    switch (c) {
        case 1: return "uncompressed";
        case 2: return "CCITT RLE";
        case 3: return "CCITT fax 3";
        case 4: return "CCITT fax 4";
        case 5: return "LZW";
        case 6: return "old-style JPEG";
        case 7: return "JPEG";
        case 8:
        // Two tag values stand for the same deflate data: 8, which this writer stores, and 32946,
        // the older one.
        case 32946: return "deflate";
        case 32773: return "PackBits";
        case 34925: return "LZMA";
        case 50000: return "zstd";
        case 50001: return "WebP";
        case 50002: return "JPEG XL";
        default: return nullptr;
    }
}

std::string compressionText(int c) {
    const char* n = compressionName(c);
    return n ? n : "compression " + std::to_string(c);
}

const char* photometricName(int p) {
    switch (p) {
        case 0: return "min-is-white";
        case 1: return "min-is-black";
        case 2: return "RGB";
        case 3: return "palette";
        case 4: return "transparency mask";
        case 5: return "CMYK";
        case 6: return "YCbCr";
        case 8: return "CIE L*a*b*";
        default: return nullptr;
    }
}

std::string photometricText(int p) {
    // readPage() uses -1 when the tag is missing, which differs from 0, min-is-white.
    if (p < 0) return "no photometric interpretation";
    const char* n = photometricName(p);
    return n ? n : "photometric " + std::to_string(p);
}

}  // namespace

// Builds one line such as "640x480, strips of 136 rows, LZW, 8-bit, 3 samples (RGB), contiguous".
// Ordinary values are left out: unsigned samples, orientation 1, and the plane layout of a
// single-sample page, where it makes no difference.
std::string describeTiffPage(const TiffPage& p) {
    std::string s = std::to_string(p.width) + "x" + std::to_string(p.height) + ", ";
    s += p.tiled ? "tiles of " + std::to_string(p.tileWidth) + "x" + std::to_string(p.tileHeight)
                 : "strips of " + std::to_string(p.rowsPerStrip) + " row" + (p.rowsPerStrip == 1 ? "" : "s");
    s += ", " + compressionText(p.compression) + ", " + std::to_string(p.bitsPerSample) + "-bit";
    if (p.sampleFormat == 2) s += " signed";
    if (p.sampleFormat == 3) s += " floating-point";
    s += ", " + std::to_string(p.samplesPerPixel) + " sample" + (p.samplesPerPixel == 1 ? "" : "s") + " (" +
         photometricText(p.photometric) + ")";
    if (p.samplesPerPixel > 1) s += p.planar == 2 ? ", separate planes" : ", contiguous";
    if (p.orientation != 1) s += ", orientation " + std::to_string(p.orientation);
    return s;
}

#ifndef ZEMPELC_CLI_HAVE_TIFF

bool tiffSupported() { return false; }
std::string tiffDescription() { return "no TIFF support"; }

// Built without libtiff, the three open functions keep their signatures and throw, so callers need
// no conditional code of their own.
std::unique_ptr<RowReader> openTiffReader(Reader& reader, const ReadOptions&) {
    throw fileError(reader.name(), "TIFF support was not built in; this zempelc cannot read TIFF");
}

std::unique_ptr<RowWriter> openTiffWriter(std::FILE*, const OutputShape&, const std::string& name) {
    throw fileError(name, tiffRefusal({}, 0));
}

std::unique_ptr<TiffPyramidWriter> openTiffPyramidWriter(std::FILE*, const std::string& name,
                                                         const std::vector<std::pair<int32_t, int32_t>>&, int,
                                                         const TiffOutput&, const std::function<std::FILE*()>&) {
    throw fileError(name, tiffRefusal({}, 0));
}

#else

bool tiffSupported() { return true; }

std::string tiffDescription() {
    // TIFFGetVersion() starts "LIBTIFF, Version 4.5.0" and goes on with the copyright lines.
    std::string v = TIFFGetVersion();
    // Only the text between "Version " (8 characters) and the end of that line is kept, giving
    // "libtiff 4.5.0" for the string above. A string of another form falls back to the bare
    // library name.
    const size_t at = v.find("Version ");
    if (at == std::string::npos) return "libtiff";
    v = v.substr(at + 8);
    return "libtiff " + v.substr(0, v.find_first_of("\r\n"));
}

namespace {

// What libtiff's handlers leave for the code after the call.
struct TiffContext {
    std::string error;  // the first error of the current call

    // "FILE: problem (libtiff's message)", the message then cleared.
    Error failure(const std::string& file, const std::string& problem) {
        // For file "a.tif", problem "cannot decode strip 3" and a stored "a.tif: bad data", the
        // result reads "a.tif: cannot decode strip 3 (bad data)". Clearing the message matters
        // because the callers treat a non-empty one as a failure of their latest call.
        std::string m = problem;
        // libtiff starts most messages with the file's name.
        if (error.compare(0, file.size() + 2, file + ": ") == 0) error.erase(0, file.size() + 2);
        if (!error.empty()) m += " (" + error + ")";
        error.clear();
        return fileError(file, m);
    }
};

// `user` is the TiffContext given to openClient(). Later messages of the same call are dropped,
// since they tend to be consequences of the first. The non-zero return tells libtiff that the
// message is handled, so it does not go on to the global handler.
int onError(TIFF*, void* user, const char* module, const char* format, va_list ap) {
    auto* ctx = static_cast<TiffContext*>(user);
    if (ctx && ctx->error.empty()) {
        // vsnprintf cuts a longer message to 511 characters and still terminates it.
        char text[512];
        std::vsnprintf(text, sizeof text, format, ap);
        ctx->error = text;
        (void)module;
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's few messages about no file in particular go nowhere either.
void silenceGlobalHandlers() {
    // The global handlers belong to the whole process. A function-local static runs its
    // initialiser once even when several threads open files at the same moment.
    static const bool once = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

// libtiff's largest single allocation (its strip offset tables, profiles,
// compressed strips) on top of the decoded chunk the tool allocates.
constexpr tmsize_t kMaxLibtiffAlloc = static_cast<tmsize_t>(2 * kMaxTiffChunkBytes);

// The bytes libtiff reads and writes by seeking: a file (read or written)
// or bytes in memory (read).
struct Source {
    // With a file, the FILE holds the position and the last three fields are unused; with memory,
    // `position` plays that part. libtiff keeps a pointer to this struct as its handle, so it must
    // stay in place until TIFFClose.
    std::FILE* fp = nullptr;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// Returns 0 on success. The plain fseek takes a long, which is 32 bits on Windows and could not
// reach offsets past 2 GiB.
int seekFile(std::FILE* fp, int64_t offset, int whence) {
#  ifdef _WIN32
    return _fseeki64(fp, offset, whence);
#  else
    return fseeko(fp, static_cast<off_t>(offset), whence);
#  endif
}

int64_t tellFile(std::FILE* fp) {
#  ifdef _WIN32
    return _ftelli64(fp);
#  else
    return ftello(fp);
#  endif
}

// Returns the bytes delivered, fewer near the end and 0 past it, from which libtiff tells a
// truncated file. With 100 bytes in memory and position 90, a request for 20 gives 10 and moves
// the position to 100.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<Source*>(h);
    if (n <= 0) return 0;
    if (s->fp) return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<size_t>(n), s->fp));
    if (s->position >= s->size) return 0;
    const uint64_t got = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->position);
    std::memcpy(buf, s->data + s->position, static_cast<size_t>(got));
    s->position += got;
    return static_cast<tmsize_t>(got);
}

// Bytes in memory are read-only here: a write to them returns 0, which libtiff sees as a failed
// write.
tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<Source*>(h);
    if (!s->fp || n <= 0) return 0;
    return static_cast<tmsize_t>(std::fwrite(buf, 1, static_cast<size_t>(n), s->fp));
}

// Returns the new absolute position, or all bits set on failure, as libtiff expects of its seek
// callback.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(h);
    const auto failed = static_cast<toff_t>(-1);
    if (s->fp) {
        // File seeks take a signed offset, so a value above INT64_MAX is refused rather than
        // turned negative by the cast.
        if (offset > static_cast<toff_t>(INT64_MAX) || seekFile(s->fp, static_cast<int64_t>(offset), whence) != 0)
            return failed;
        const int64_t at = tellFile(s->fp);
        return at < 0 ? failed : static_cast<toff_t>(at);
    }
    // libtiff seeks with offsets as unsigned values; SEEK_CUR and SEEK_END
    // move forward only in its use of them.
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->size;
    // Checked by subtraction, because base + offset could wrap round to a small position. A
    // position beyond `size` is accepted, and readProc() then delivers nothing from it.
    if (offset > UINT64_MAX - base) return failed;
    s->position = base + offset;
    return s->position;
}

// TIFFClose calls this, and the FILE stays open: the reader and the writers here were handed it
// and do not close it.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t h) {
    auto* s = static_cast<Source*>(h);
    // A size that fstat cannot tell is given as 0; checkAvailable() then refuses a file whose
    // first strip or tile has a non-zero offset or size.
    if (!s->fp) return s->size;
    struct stat st {};
    if (fstat(fileno(s->fp), &st) != 0) return 0;
    return static_cast<toff_t>(st.st_size);
}

// Returning 0 says that the file cannot be mapped, so libtiff fetches its bytes through
// readProc().
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Returns null when libtiff refuses the file, with the reason left in *ctx for the caller's
// exception. The options are copied on opening and can be freed at once, but `source` and `ctx`
// are kept by pointer and must outlive the handle.
TIFF* openClient(const std::string& name, const char* mode, Source* source, TiffContext* ctx) {
    silenceGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw fileError(name, "out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, ctx);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, ctx);
    // Caps what a damaged or hostile header can make libtiff allocate in one piece for its own
    // tables and buffers.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAlloc);
    TIFF* tif = TIFFClientOpenExt(name.c_str(), mode, source, readProc, writeProc, seekProc, closeProc, sizeProc,
                                  mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The ASCII tags carried from input to output.
const int kTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                         TIFFTAG_PAGENAME,     TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                         TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

// Copies `rows` rows of `columns` pixels from a decoded strip or tile
// (`sourceWidth` pixels of `sourceSamples` samples a row) into the band
// (`bandWidth` pixels of `bandSamples` samples), at column `x0` and sample
// `firstSample`.
void place(const uint8_t* source, int64_t sourceWidth, int sourceSamples, uint8_t* band, int64_t bandWidth,
           int bandSamples, int64_t x0, int firstSample, int64_t columns, int64_t rows, int sampleBytes) {
    // The two row lengths differ when a tile is wider or narrower than the image, or holds one
    // plane of several, so source and band advance by their own strides.
    const int64_t sourceRow = sourceWidth * sourceSamples * sampleBytes;
    const int64_t bandRow = bandWidth * bandSamples * sampleBytes;
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* s = source + r * sourceRow;
        // For the green plane of an 8-bit RGB image, bandSamples is 3 and firstSample 1: with x0 =
        // 0 the samples land on bytes 1, 4, 7 and so on, between those of the other planes.
        uint8_t* d = band + r * bandRow + (x0 * bandSamples + firstSample) * sampleBytes;
        // Equal sample counts mean that whole pixels lie side by side on both sides, so a row goes
        // in one copy. `columns` may be less than the source's width, which leaves out the padding
        // of an edge tile.
        if (sourceSamples == bandSamples) {
            std::memcpy(d, s, static_cast<size_t>(columns * bandSamples * sampleBytes));
            continue;
        }
        const int64_t pixelBytes = int64_t{bandSamples} * sampleBytes;
        const size_t sampleSpan = static_cast<size_t>(int64_t{sourceSamples} * sampleBytes);
        for (int64_t c = 0; c < columns; ++c)
            std::memcpy(d + c * pixelBytes, s + c * static_cast<int64_t>(sampleSpan), sampleSpan);
    }
}

// The constructor opens the file, picks the page, checks it in describe() and sizes the buffers in
// prepareBand(). Rows then come by one of three ways: single scanlines for upright contiguous
// strips, a band of whole strips or one row of tiles, or, for transposed pages, a block of stored
// columns. All three end in convertRow(), which makes the tool's layout. row_ counts upright rows
// handed out, whatever their stored order.
class TiffReader : public RowReader {
public:
    TiffReader(Reader& reader, const ReadOptions& options) : name_(reader.name()) {
        source_.fp = reader.file();
        source_.data = reader.memory();
        source_.size = reader.memorySize();
        // The format check may already have consumed bytes of the file, while TIFF offsets count
        // from its start, so it is rewound here. A pipe fails at this point with a message that
        // says why.
        if (source_.fp && seekFile(source_.fp, 0, SEEK_SET) != 0)
            throw fileError(name_, "cannot seek: TIFF is read from a regular file");
        // "m" turns memory mapping off and "O" has strip offsets and sizes loaded on demand, so
        // opening a file does not read the whole of a very long table.
        tif_.reset(openClient(name_, "rmO", &source_, &ctx_));
        if (!tif_) throw failure("not a readable TIFF file");
        info_.format = FileFormat::Tiff;
        info_.tiff.bigtiff = TIFFIsBigTIFF(tif_.get()) != 0;
        if (options.headerOnly) listPages();
        // Must follow listPages(), which leaves the last directory it read as the current one;
        // describe() then reads whichever page is current.
        selectPage(options.page);
        // A header-only reader gets no band, so no memory is taken for pixels.
        if (!options.headerOnly) {
            describe(options.keepStored);
            prepareBand();
            return;
        }
        // A page the tool cannot read is still described.
        try {
            describe(options.keepStored);
        } catch (const Error& e) {
            // The exception's text begins with the file's name, which is cut off so that
            // `unreadable` holds the bare reason.
            const std::string prefix = name_ + ": ";
            info_.tiff.unreadable = std::string(e.what()).substr(prefix.size());
        }
    }

    // Rows upright: from the last stored row up when the orientation
    // flips the image vertically, each mirrored when it flips it across;
    // each a stored column when it transposes the image.
    void readRows(uint8_t* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            if (row_ >= info_.height) throw fileError(name_, "read past the last row");
            if (transposed_) {
                columnRow(out + i * info_.rowBytes());
                ++row_;
                continue;
            }
            // In a flipped image of 100 rows, upright row 0 is stored row 99. With bands of 32
            // rows the band from 99 / 32 * 32 = 96 is decoded, and the next three rows, 98 to 96,
            // come from it without decoding again.
            const int64_t stored = flipRows_ ? info_.height - 1 - row_ : row_;
            if (stored < bandStart_ || stored >= bandEnd_) decodeBand(stored / bandRows_ * bandRows_);
            uint8_t* to = out + i * info_.rowBytes();
            convertRow(band_.get() + (stored - bandStart_) * bandRowBytes_, to);
            // Done after convertRow(), because mirror() steps by the output's pixels, which are
            // three bytes wide when a palette was expanded from one-byte indices.
            if (mirrorRows_) mirror(to);
            ++row_;
        }
    }

    // The first strip or tile must lie within the file (one left out, at
    // offset and size 0, is for libtiff to judge).
    void checkAvailable() override {
        // The two WithErr calls look up a single entry of the on-demand tables and report through
        // `bad` when it cannot be read. Looking at the first chunk alone catches a header without
        // image data before the caller allocates for the rows.
        int bad = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif_.get(), 0, &bad);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif_.get(), 0, &bad);
        const uint64_t size = sizeProc(&source_);
        // The order of the tests matters: size - offset is unsigned and would wrap if offset were
        // past the end. With size 1000, offset 900 and 200 bytes, 200 > 100 and the file is
        // refused.
        if (bad || offset > size || bytes > size - offset)
            throw failure(std::string("truncated: its first ") + (page_.tiled ? "tile" : "strip") +
                          " lies beyond the end of the file");
    }

    // Nothing is left to read: the tags were taken from the directory in describe(), before the
    // rows.
    void finish() override {}

private:
    Error failure(const std::string& problem) { return ctx_.failure(name_, problem); }

    // Describes the current directory without judging it, so listPages() can list pages that
    // describe() would refuse.
    TiffPage readPage() {
        TIFF* t = tif_.get();
        TiffPage p;
        // TIFFGetField writes through untyped variable arguments, so the variables must have
        // exactly the tag's type: 32 bits for sizes, 16 for the others. They are copied into the
        // wider fields of TiffPage afterwards.
        uint32_t w = 0, h = 0, tw = 0, th = 0, rps = 0;
        uint16_t compression = 1, bits = 1, samples = 1, planar = 1, format = 1, photometric = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        p.width = w;
        p.height = h;
        p.tiled = TIFFIsTiled(t) != 0;
        if (p.tiled) {
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
            p.tileWidth = tw;
            p.tileHeight = th;
        } else {
            // The default for a missing tag is 4294967295, meaning one strip for the whole image;
            // clamping it to the height turns that into, say, 480 for a 480-row page and keeps
            // later sizes sensible.
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
            p.rowsPerStrip = std::min(rps, h);
        }
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
        p.compression = compression;
        p.bitsPerSample = bits;
        p.samplesPerPixel = samples;
        p.planar = planar;
        p.sampleFormat = format;
        // Photometric has no default, so a failed lookup is recorded as -1 and not taken for 0,
        // min-is-white.
        p.photometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) ? photometric : -1;
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        p.orientation = orientation;
        return p;
    }

    void listPages() {
        constexpr size_t kMaxPages = 65536;
        // The first directory is already loaded by the open, so it is read before
        // TIFFReadDirectory moves on. That call returns 0 both at the end and on a bad directory,
        // and the check after the loop tells the two apart.
        do {
            // Tested before the push, so a file of exactly 65536 pages is accepted and the next
            // page throws. It bounds the time and memory a long chain of directories can take.
            if (info_.tiff.pages.size() == kMaxPages)
                throw fileError(name_, "more than " + std::to_string(kMaxPages) + " pages");
            info_.tiff.pages.push_back(readPage());
        } while (TIFFReadDirectory(tif_.get()));
        // libtiff stops quietly at a directory it has seen before.
        if (!ctx_.error.empty() || !TIFFLastDirectory(tif_.get()))
            throw failure("bad directory after page " + std::to_string(info_.tiff.pages.size() - 1) +
                          (ctx_.error.empty() ? " (the pages loop)" : ""));
    }

    void selectPage(int32_t page) {
        // The sign is tested first because tdir_t is unsigned and a negative page would become a
        // large valid-looking number.
        if (page < 0 || !TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(page))) {
            // A message from libtiff means the directory could not be read; silence is taken to
            // mean that there is no such page, and the page count goes into the message.
            if (!ctx_.error.empty()) throw failure("cannot read page " + std::to_string(page));
            const tdir_t pages = TIFFNumberOfDirectories(tif_.get());
            // Counting the directories may itself leave a message behind, which is dropped because
            // the exception below is about the page number.
            ctx_.error.clear();
            throw fileError(name_, "no page " + std::to_string(page) + " (the file has " + std::to_string(pages) +
                                       " page" + (pages == 1 ? "" : "s") + ", numbered from 0)");
        }
    }

    Error refused(const std::string& property) { return fileError(name_, "unsupported TIFF: " + property); }

    // Refuses what the reader cannot turn into rows, then fills info_ and the flags that steer
    // reading. page_ is set first and the refusals come before anything is allocated for pixels;
    // for a header-only read the constructor catches them and keeps the reason.
    void describe(bool keepStored) {
        TIFF* t = tif_.get();
        page_ = readPage();
        const TiffPage& p = page_;
        if (p.sampleFormat != 1)
            throw refused(std::string(p.sampleFormat == 2   ? "signed"
                                      : p.sampleFormat == 3 ? "floating-point"
                                                            : "odd") +
                          " samples (unsigned integers only)");
        if (p.bitsPerSample != 8 && p.bitsPerSample != 16)
            throw refused(std::to_string(p.bitsPerSample) + " bits per sample (8 or 16 only)");
        if (p.compression == COMPRESSION_OJPEG) throw refused("old-style JPEG compression");
        if (p.orientation < ORIENTATION_TOPLEFT || p.orientation > ORIENTATION_LEFTBOT)
            throw refused("orientation " + std::to_string(p.orientation) + " (1 to 8 only)");
        // Orientation 3 is in both sets, bottom row first and right pixel first, which together
        // turn the image by 180 degrees; 2 only mirrors and 4 only flips.
        flipRows_ = p.orientation == ORIENTATION_BOTRIGHT || p.orientation == ORIENTATION_BOTLEFT;
        mirrorRows_ = p.orientation == ORIENTATION_TOPRIGHT || p.orientation == ORIENTATION_BOTRIGHT;
        // 5 to 8 store the image's columns as rows: upright row v is stored
        // column v (5, 6) or the v-th from the right (7, 8), its pixels from
        // the first stored row down (5, 8) or from the last up (6, 7).
        transposed_ = p.orientation >= ORIENTATION_LEFTTOP;
        lastColumnFirst_ = p.orientation == ORIENTATION_RIGHTBOT || p.orientation == ORIENTATION_LEFTBOT;
        lastRowFirst_ = p.orientation == ORIENTATION_RIGHTTOP || p.orientation == ORIENTATION_RIGHTBOT;
        // Asked before decoding, so that a missing codec is named in the message rather than
        // showing up as a failed strip.
        if (!TIFFIsCODECConfigured(static_cast<uint16_t>(p.compression)))
            throw refused(compressionText(p.compression) + ", which this build's libtiff does not decode");
        int colours = 0;
        switch (p.photometric) {
            case PHOTOMETRIC_MINISWHITE:
            case PHOTOMETRIC_MINISBLACK: colours = 1; break;
            case PHOTOMETRIC_RGB: colours = 3; break;
            case PHOTOMETRIC_PALETTE: colours = 1; break;
            case PHOTOMETRIC_YCBCR:
                // The conversion to RGB is left to the JPEG codec, and convertRow() has none, so
                // YCbCr under another compression has no way to become RGB here.
                if (p.compression != COMPRESSION_JPEG) throw refused("YCbCr samples that are not JPEG-compressed");
                colours = 3;
                break;
            default: throw refused(photometricText(p.photometric));
        }
        // One sample beyond the colours is taken as alpha: RGB with 4 samples gives 1 and is
        // accepted, grey with 3 gives 2 and is refused, and so is RGB with 2, which gives -1.
        const int extras = p.samplesPerPixel - colours;
        if (extras < 0 || extras > 1)
            throw refused(std::to_string(p.samplesPerPixel) + " samples per pixel with " +
                          photometricText(p.photometric) + " (grey, grey+alpha, RGB, RGBA or palette only)");
        if (p.photometric == PHOTOMETRIC_PALETTE && (extras != 0 || p.bitsPerSample != 8))
            throw refused("palette of " + std::to_string(p.bitsPerSample) + "-bit indices with " +
                          std::to_string(p.samplesPerPixel) + " samples (8-bit indices only)");
        // Makes libtiff hand out upsampled RGB instead of subsampled YCbCr. It has to be set
        // before prepareBand() asks for scanline, strip or tile sizes, because those sizes follow
        // this setting.
        if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (extras) {
            uint16_t count = 0;
            uint16_t* types = nullptr;
            // Without the tag alphaType keeps its default of 2, unassociated. `types` points into
            // libtiff's own memory, so the value is copied at once.
            if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &types) && count >= 1) info_.tiff.alphaType = types[0];
        }
        minIsWhite_ = p.photometric == PHOTOMETRIC_MINISWHITE;
        // Samples as stored, which sizes the band and the chunks; info_.channels counts them as
        // handed out. The two differ for an expanded palette, 1 against 3.
        storedSamples_ = p.samplesPerPixel;
        const int sampleBytes = p.bitsPerSample / 8;
        ImageInfo& i = info_;
        i.bitDepth = p.bitsPerSample;
        i.sampleBytes = sampleBytes;
        i.maxval = sampleBytes == 2 ? 65535 : 255;
        i.palette = p.photometric == PHOTOMETRIC_PALETTE;
        i.channels = i.palette && !keepStored ? 3 : p.samplesPerPixel;
        expandPalette_ = i.palette && !keepStored;
        // A transposed page swaps its sides: stored 4000 wide and 3000 high, it is handed out as
        // 4000 rows of 3000 pixels. page_ keeps the stored sizes and info_ the upright ones.
        const int64_t width = transposed_ ? p.height : p.width, height = transposed_ ? p.width : p.height;
        // Checked while the sizes are still 64-bit, before they are narrowed to int32_t.
        const std::string shape = checkRowShape(width, height, i.channels, sampleBytes);
        if (!shape.empty()) throw fileError(name_, shape);
        i.width = static_cast<int32_t>(width);
        i.height = static_cast<int32_t>(height);
        if (i.palette) readColormap();
        readMetadata();
    }

    // libtiff returns three tables of 2^bits entries each. Reading 256 from each depends on
    // describe() having refused palettes whose indices are not 8-bit. The 16-bit values are kept
    // for TIFF output, and an 8-bit copy as RGB triples serves convertRow().
    void readColormap() {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif_.get(), TIFFTAG_COLORMAP, &red, &green, &blue))
            throw refused("palette without a colormap");
        std::vector<uint16_t>& map = info_.tiff.colormap;
        map.assign(red, red + 256);
        map.insert(map.end(), green, green + 256);
        map.insert(map.end(), blue, blue + 256);
        // Some writers store 8-bit values in the 16-bit table.
        const bool eightBit = std::all_of(map.begin(), map.end(), [](uint16_t v) { return v < 256; });
        std::vector<uint8_t>& palette = info_.metadata.palette;
        palette.resize(768);
        for (size_t k = 0; k < 256; ++k)
            for (size_t c = 0; c < 3; ++c) {
                // The colormap is stored by plane and the palette by triple, so green of colour 5
                // moves from entry 1 * 256 + 5 = 261 to byte 3 * 5 + 1 = 16. Scaling rounds to
                // nearest: 65535 gives 255, and 32768 gives 8388607 / 65535 = 128.
                const uint32_t v = map[c * 256 + k];
                palette[3 * k + c] = static_cast<uint8_t>(eightBit ? v : (v * 255 + 32767) / 65535);
            }
    }

    void readMetadata() {
        TIFF* t = tif_.get();
        TiffMetadata& m = info_.tiff;
        float x = 0, y = 0;
        uint16_t unit = RESUNIT_INCH;
        // A resolution counts only when both directions are present and positive; a zero or
        // missing one leaves hasResolution false, and describeImage() then writes none of the
        // three tags.
        if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
            TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
            m.hasResolution = true;
            m.xResolution = x;
            m.yResolution = y;
            m.resolutionUnit = unit;
        }
        uint32_t iccBytes = 0;
        void* icc = nullptr;
        // The profile is copied, since libtiff owns the memory behind the pointer and frees it
        // with the directory.
        if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc && iccBytes)
            m.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccBytes);
        for (int tag : kTextTags) {
            char* text = nullptr;
            if (TIFFGetField(t, static_cast<uint32_t>(tag), &text) && text && *text) m.texts.emplace_back(tag, text);
        }
        ctx_.error.clear();  // a bad optional tag is only dropped
    }

    // The band: one decoded row of tiles, or strip of separate planes, as
    // many rows as it holds; contiguous strips are read a row at a time
    // (libtiff decodes them as they are asked for), so memory follows the
    // row and not the strip. Allocated without zeroing, so pages are only
    // touched as rows are decoded.
    void prepareBand() {
        // Chooses the unit of decoding and checks its size before allocating. bandRows_ ends up as
        // the tile height, the strip height or 1, and the division in readRows() and the strip
        // number in decodeBand() both rest on it.
        TIFF* t = tif_.get();
        const TiffPage& p = page_;
        const int sampleBytes = info_.sampleBytes;
        const int64_t width = p.width;
        bandRowBytes_ = width * storedSamples_ * sampleBytes;
        if (p.tiled) {
            if (p.tileWidth == 0 || p.tileHeight == 0) throw refused("tiles of zero size");
            tilesAcross_ = (width + p.tileWidth - 1) / p.tileWidth;
            bandRows_ = p.tileHeight;
            // With separate planes a tile holds one sample per pixel. A 256x256 tile of 16-bit RGB
            // takes 393,216 bytes when contiguous and 131,072 for one plane.
            chunkBytes_ = int64_t{p.tileWidth} * p.tileHeight * (p.planar == 2 ? 1 : storedSamples_) * sampleBytes;
        } else if ((p.planar == 2 && storedSamples_ > 1) || flipRows_ || transposed_) {
            // Whole strips: rows read bottom up would otherwise decode
            // their strip again for every row.
            bandRows_ = std::max<int64_t>(1, p.rowsPerStrip);
            // One plane of a strip is decoded here first and then spread into the band; contiguous
            // strips are decoded straight into the band and need no chunk.
            if (p.planar == 2 && storedSamples_ > 1) chunkBytes_ = bandRows_ * width * sampleBytes;
        } else {
            scanlines_ = true;
            bandRows_ = 1;
            // TIFFReadScanline fills as many bytes as libtiff thinks a row has, into a buffer of
            // bandRowBytes_; a mismatch would overrun the band or leave part of it unset.
            if (TIFFScanlineSize64(t) != static_cast<uint64_t>(bandRowBytes_))
                throw failure("rows of " + std::to_string(TIFFScanlineSize64(t)) + " bytes, not " +
                              std::to_string(bandRowBytes_));
        }
        // A tile may be taller than the image: with tiles of 256 rows and an image of 100, the
        // band holds 100 rows while the chunk still holds the whole tile.
        const int64_t bandBytes = std::min<int64_t>(bandRows_, p.height) * bandRowBytes_;
        const char* what = p.tiled ? "a row of tiles" : "a strip";
        // The chunk is tested apart from the band because a narrow image may have very wide tiles.
        // libtiff's own size is tested too, since it allocates by that one.
        if (bandBytes > kMaxTiffChunkBytes || chunkBytes_ > kMaxTiffChunkBytes ||
            (!scanlines_ &&
             (p.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)) > static_cast<uint64_t>(kMaxTiffChunkBytes)))
            throw fileError(name_, std::string(what) + " of " + std::to_string(bandRows_) + " rows of " +
                                       std::to_string(bandRowBytes_) + " bytes exceeds the limit of " +
                                       kMaxTiffChunkText);
        if (transposed_) {
            // Stored columns a tile wide (striped: all of them), every stored row.
            columnsWide_ = p.tiled ? p.tileWidth : p.width;
            // For a stored 4000x3000 8-bit RGB page in tiles 256 wide, this is 256 * 3000 * 3 =
            // 2,304,000 bytes; the same page in strips needs all 36,000,000, because a column
            // crosses every strip.
            const int64_t columnBytes = columnsWide_ * p.height * storedSamples_ * sampleBytes;
            if (columnBytes > kMaxTiffChunkBytes)
                throw fileError(name_, "orientation " + std::to_string(p.orientation) +
                                           " stores the image's columns as rows: its upright rows need " +
                                           (p.tiled ? "a column of tiles" : "the whole striped image") + " at once, " +
                                           std::to_string(columnBytes) + " bytes, over the limit of " +
                                           kMaxTiffChunkText);
            columns_.reset(new uint8_t[static_cast<size_t>(columnBytes)]);
            uprightRow_.resize(static_cast<size_t>(p.height * storedSamples_ * sampleBytes));
        }
        // A transposed tiled page skips the band: loadColumns() scatters its tiles straight from
        // chunk_ into columns_.
        if (!(transposed_ && p.tiled)) band_.reset(new uint8_t[static_cast<size_t>(bandBytes)]);
        if (chunkBytes_) chunk_.reset(new uint8_t[static_cast<size_t>(chunkBytes_)]);
    }

    // Pixels of a decoded strip or tile (`sourceWidth` pixels of
    // `sourceSamples` samples a row, `rows` rows from stored row `y0`, its
    // first `columns` columns at stored column columnsStart_) into the
    // columns band, stored column by stored column, at sample `firstSample`.
    void scatter(const uint8_t* source, int64_t sourceWidth, int sourceSamples, int64_t columns, int64_t rows,
                 int64_t y0, int firstSample) {
        // The target is laid out column after column, so one stored column becomes a run of pixels
        // that convertRow() can take as a row. With height 3 and 3-byte pixels, stored column 1,
        // row 2 goes to byte (1 * 3 + 2) * 3 = 15.
        const int sampleBytes = info_.sampleBytes;
        const int64_t pixelBytes = int64_t{storedSamples_} * sampleBytes, height = page_.height;
        const auto span = static_cast<size_t>(int64_t{sourceSamples} * sampleBytes);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < columns; ++c)
                std::memcpy(columns_.get() + (c * height + y0 + r) * pixelBytes + int64_t{firstSample} * sampleBytes,
                            source + (r * sourceWidth + c) * static_cast<int64_t>(span), span);
    }

    // The stored columns from `x0` (a multiple of columnsWide_), every row.
    void loadColumns(int64_t x0) {
        TIFF* t = tif_.get();
        const TiffPage& p = page_;
        columnsStart_ = x0;
        // The last group of columns is narrower when the width is no multiple of the tile width;
        // the tile's padding beyond it is not copied.
        const int64_t columns = std::min<int64_t>(columnsWide_, p.width - x0);
        // For strips columnsWide_ is the full width, so x0 is 0 and this pass over the bands
        // happens once for the whole image.
        if (!p.tiled) {
            for (int64_t y = 0; y < p.height; y += bandRows_) {
                decodeBand(y);
                scatter(band_.get(), p.width, storedSamples_, columns, bandEnd_ - bandStart_, y, 0);
            }
            return;
        }
        const int planes = p.planar == 2 ? storedSamples_ : 1;
        const int chunkSamples = p.planar == 2 ? 1 : storedSamples_;
        // Goes down a single column of tiles, plane by plane, so memory follows the image's height
        // times one tile's width.
        for (int64_t y = 0; y < p.height; y += p.tileHeight)
            for (int plane = 0; plane < planes; ++plane) {
                const uint32_t tile = TIFFComputeTile(t, static_cast<uint32_t>(x0), static_cast<uint32_t>(y), 0,
                                                      static_cast<uint16_t>(plane));
                const tmsize_t got = TIFFReadEncodedTile(t, tile, chunk_.get(), static_cast<tmsize_t>(chunkBytes_));
                if (got < chunkBytes_ || !ctx_.error.empty())
                    throw failure("cannot decode tile " + std::to_string(tile));
                scatter(chunk_.get(), p.tileWidth, chunkSamples, columns,
                        std::min<int64_t>(p.tileHeight, p.height - y), y, plane);
            }
    }

    // Upright row row_ of a transposing orientation: a stored column.
    void columnRow(uint8_t* out) {
        // The leftmost stored column comes first for orientations 5 and 6, the rightmost for 7 and
        // 8. In a page 4000 wide with tiles of 256, column 3999 loads the group starting at 3999 /
        // 256 * 256 = 3840, which serves the rows down to column 3840.
        const int64_t column = lastColumnFirst_ ? page_.width - 1 - row_ : row_;
        if (columnsStart_ < 0 || column < columnsStart_ || column >= columnsStart_ + columnsWide_)
            loadColumns(column / columnsWide_ * columnsWide_);
        const int64_t pixelBytes = int64_t{storedSamples_} * info_.sampleBytes, height = page_.height;
        const uint8_t* from = columns_.get() + (column - columnsStart_) * height * pixelBytes;
        if (!lastRowFirst_) {
            convertRow(from, out);
            return;
        }
        // Turns the column end for end, moving whole pixels so that the samples inside each keep
        // their order. The result goes to uprightRow_ because columns_ must stay as stored.
        for (int64_t u = 0; u < height; ++u)
            std::memcpy(uprightRow_.data() + u * pixelBytes, from + (height - 1 - u) * pixelBytes,
                        static_cast<size_t>(pixelBytes));
        convertRow(uprightRow_.data(), out);
    }

    // The band of stored rows from `start`, a multiple of bandRows_.
    void decodeBand(int64_t start) {
        TIFF* t = tif_.get();
        const TiffPage& p = page_;
        // The bounds are recorded for readRows(), which decodes again only when a row falls
        // outside them. The last band is shorter when the height is no multiple of bandRows_.
        bandStart_ = start;
        const int64_t rows = std::min<int64_t>(bandRows_, p.height - bandStart_);
        bandEnd_ = bandStart_ + rows;
        const int sampleBytes = info_.sampleBytes;
        const int64_t width = p.width;
        const int planes = p.planar == 2 ? storedSamples_ : 1;
        const int chunkSamples = p.planar == 2 ? 1 : storedSamples_;
        if (scanlines_) {
            // The message is tested as well as the return value, because a codec can report
            // damaged data and still return success.
            if (TIFFReadScanline(t, band_.get(), static_cast<uint32_t>(bandStart_), 0) < 0 || !ctx_.error.empty())
                throw failure("cannot decode row " + std::to_string(bandStart_));
            return;
        }
        if (!p.tiled) {
            const auto strip = static_cast<uint32_t>(bandStart_ / bandRows_);
            // Separate planes number their strips one plane after another. With 100 rows in strips
            // of 32 there are 4 per plane, so strip 1 of plane 2 is number 1 + 2 * 4 = 9.
            const uint32_t stripsPerPlane = static_cast<uint32_t>((p.height + bandRows_ - 1) / bandRows_);
            // The bytes expected of this strip, fewer for a short last one. It is both the room
            // offered to libtiff and the least accepted, so a strip that ends early throws instead
            // of leaving stale rows.
            const int64_t want = rows * width * chunkSamples * sampleBytes;
            for (int plane = 0; plane < planes; ++plane) {
                uint8_t* into = planes == 1 ? band_.get() : chunk_.get();
                const tmsize_t got = TIFFReadEncodedStrip(t, strip + static_cast<uint32_t>(plane) * stripsPerPlane,
                                                          into, static_cast<tmsize_t>(want));
                if (got < want || !ctx_.error.empty())
                    throw failure("cannot decode strip " + std::to_string(strip) +
                                  (planes == 1 ? "" : " of plane " + std::to_string(plane)));
                if (planes > 1)
                    place(into, width, 1, band_.get(), width, storedSamples_, 0, plane, width, rows, sampleBytes);
            }
            return;
        }
        const auto y = static_cast<uint32_t>(bandStart_);
        // Decodes the tiles one at a time into chunk_ and copies each to its place, so the band
        // ends up as plain rows across the whole image.
        for (int64_t across = 0; across < tilesAcross_; ++across) {
            const auto x = static_cast<uint32_t>(across * p.tileWidth);
            for (int plane = 0; plane < planes; ++plane) {
                const uint32_t tile = TIFFComputeTile(t, x, y, 0, static_cast<uint16_t>(plane));
                const tmsize_t got = TIFFReadEncodedTile(t, tile, chunk_.get(), static_cast<tmsize_t>(chunkBytes_));
                if (got < chunkBytes_ || !ctx_.error.empty())
                    throw failure("cannot decode tile " + std::to_string(tile));
                // Clips at both edges: in an image 1000 wide the tile at x = 768 gives 232 of its
                // 256 columns, and `rows` cuts the bottom row of tiles in the same way.
                place(chunk_.get(), p.tileWidth, chunkSamples, band_.get(), width, storedSamples_, x, plane,
                      std::min<int64_t>(p.tileWidth, width - x), rows, sampleBytes);
            }
        }
    }

    // One band row to the tool's layout: palette indices expanded when
    // asked, min-is-white grey inverted, 16-bit samples most significant
    // byte first.
    void convertRow(const uint8_t* in, uint8_t* out) const {
        // This is the upright width, which for a transposed page equals the stored height, the
        // number of pixels in the column passed in.
        const int64_t width = info_.width;
        const int samples = storedSamples_;
        if (expandPalette_) {
            const std::vector<uint8_t>& palette = info_.metadata.palette;
            // The palette has 768 bytes, one triple for each value a byte can take, so an index
            // from the file cannot reach outside it.
            for (int64_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, &palette[size_t{in[x]} * 3], 3);
            return;
        }
        const int64_t n = width * samples;
        if (info_.sampleBytes == 1) {
            std::memcpy(out, in, static_cast<size_t>(n));
            // Steps by whole pixels so that the grey sample is inverted and an alpha sample after
            // it is left alone.
            if (minIsWhite_)
                for (int64_t k = 0; k < n; k += samples) out[k] = static_cast<uint8_t>(255 - out[k]);
            return;
        }
        for (int64_t k = 0; k < n; ++k) {
            // Copied through memcpy because the buffer holds bytes with no promise of alignment.
            // libtiff has already put the sample in native order: 0x1234 goes out as 0x12, 0x34,
            // or as 0xED, 0xCB when min-is-white inverts it.
            uint16_t v = 0;
            std::memcpy(&v, in + 2 * k, 2);
            if (minIsWhite_ && k % samples == 0) v = static_cast<uint16_t>(65535 - v);
            out[2 * k] = static_cast<uint8_t>(v >> 8);
            out[2 * k + 1] = static_cast<uint8_t>(v);
        }
    }

    void mirror(uint8_t* row) const {
        const int64_t pixelBytes = int64_t{info_.channels} * info_.sampleBytes;
        // Swaps pixels from both ends towards the middle, in place; with an odd width the middle
        // pixel stays where it is.
        for (int64_t l = 0, r = info_.width - 1; l < r; ++l, --r)
            std::swap_ranges(row + l * pixelBytes, row + (l + 1) * pixelBytes, row + r * pixelBytes);
    }

    std::string name_;
    Source source_;
    TiffContext ctx_;
    // Declared after source_ and ctx_ so that it is destroyed before them: TIFFClose still calls
    // back into both.
    TiffHandle tif_;
    TiffPage page_;
    int storedSamples_ = 1;
    bool flipRows_ = false, mirrorRows_ = false;
    bool transposed_ = false, lastColumnFirst_ = false, lastRowFirst_ = false;
    // A start of -1 means that no columns are loaded, which makes the first columnRow() load its
    // group.
    int64_t columnsWide_ = 0, columnsStart_ = -1;
    std::unique_ptr<uint8_t[]> columns_;  // transposing orientations: stored columns, each its rows in order
    std::vector<uint8_t> uprightRow_;
    bool minIsWhite_ = false;
    bool expandPalette_ = false;
    int64_t tilesAcross_ = 0;
    int64_t bandRows_ = 1, bandRowBytes_ = 0, chunkBytes_ = 0;
    // Start and end both 0 make an empty band, so the first row requested always causes a decode.
    int64_t bandStart_ = 0, bandEnd_ = 0, row_ = 0;
    bool scanlines_ = false;
    std::unique_ptr<uint8_t[]> band_;   // decoded rows, interleaved, native byte order
    std::unique_ptr<uint8_t[]> chunk_;  // one tile, or one plane's strip
};

uint16_t compressionTag(TiffCompression c) {
    switch (c) {
        case TiffCompression::None: return COMPRESSION_NONE;
        case TiffCompression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
        case TiffCompression::Lzw: return COMPRESSION_LZW;
        case TiffCompression::Zstd: return COMPRESSION_ZSTD;
        case TiffCompression::Jpeg: return COMPRESSION_JPEG;
    }
    return COMPRESSION_NONE;
}

// Integers between `open` and its closing bracket from `at`, the bracket's
// end in *end; false unless they are only integers, commas and spaces.
bool integerList(const std::string& text, size_t at, std::vector<int64_t>* values, size_t* end) {
    // Reads "(480, 640, 3)" as 480, 640 and 3, with *end just past the bracket. A minus sign, a
    // letter, a nested bracket or a missing closing bracket gives false; an empty list gives true
    // with no values.
    const char close = text[at] == '[' ? ']' : ')';
    values->clear();
    size_t i = at + 1;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
        if (i >= text.size()) return false;
        if (text[i] == close) break;
        if (text[i] < '0' || text[i] > '9') return false;
        int64_t v = 0;
        // Stops taking digits once the value reaches 2^40, so a long run of digits cannot overflow
        // it.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < (int64_t{1} << 40); ++i)
            v = v * 10 + (text[i] - '0');
        values->push_back(v);
    }
    *end = i + 1;
    return true;
}

// An ImageDescription carried to a result of another size, where other
// writers keep their own metadata: a shape (tifffile's JSON
// {"shape": [...]} or shape=(...)) of a single page is rewritten to the
// result's rows, columns (and samples); a shape of many pages, an ImageJ
// description of a stack and OME-XML, which describe the file's pages and
// sizes, would be false and are dropped (an empty result). Other text is
// kept as it is.
std::string fitDescription(const std::string& text, const OutputShape& s) {
    if (text.find("<OME") != std::string::npos) return {};
    if (text.compare(0, 7, "ImageJ=") == 0) {
        // The keys include the line break before them, so a longer word ending in the same letters
        // does not match.
        for (const char* key : {"\nimages=", "\nchannels=", "\nslices=", "\nframes="}) {
            const size_t at = text.find(key);
            if (at == std::string::npos) continue;
            const size_t value = at + std::strlen(key);
            // Accepts a value of exactly 1, either before a line break or at the end of the text.
            // "slices=12" fails both tests, so the description is dropped.
            if (text.compare(value, 2, "1\n") != 0 && text.compare(value, std::string::npos, "1") != 0) return {};
        }
        return text;
    }
    const bool json = text.compare(0, 1, "{") == 0;
    if (!json && text.compare(0, 6, "shape=") != 0) return text;
    const size_t key = json ? text.find("\"shape\"") : 0;
    if (key == std::string::npos) return text;
    const size_t open = text.find_first_of(json ? "[" : "(", key);
    std::vector<int64_t> shape;
    size_t end = 0;
    if (open == std::string::npos || !integerList(text, open, &shape, &end)) return {};
    // Two numbers are taken as rows and columns; three count as one page only when the last equals
    // the result's channel count and that is above 1. A shape of (480, 640) for a result with
    // several channels is dropped as well, on the next line.
    const bool page = shape.size() == 2 || (shape.size() == 3 && shape[2] == s.channels && s.channels > 1);
    if (!page || (shape.size() == 2 && s.channels > 1)) return {};
    // Only the bracketed list is replaced. With a result of 320x240 RGB, "shape=(480, 640, 3)"
    // becomes "shape=(240, 320, 3)", rows first; the text before and after is kept.
    std::string fitted = std::string(1, text[open]) + std::to_string(s.height) + ", " + std::to_string(s.width);
    if (shape.size() == 3) fitted += ", " + std::to_string(s.channels);
    fitted += text[end - 1];
    return text.substr(0, open) + fitted + text.substr(end);
}

// The fields of one image: its size, samples, compression and the
// metadata carried over; tiles of shape.tiffOutput when `tiled`, else
// strips of `rowsPerStrip` rows.
void describeImage(TIFF* t, const OutputShape& s, bool tiled, int64_t rowsPerStrip) {
    const TiffOutput& o = s.tiffOutput;
    const TiffMetadata& m = s.tiff;
    const bool jpeg = o.compression == TiffCompression::Jpeg;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8 * s.sampleBytes));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(s.channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Has to come before the predictor, level and quality below: libtiff knows those tags only
    // once the codec they belong to is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, compressionTag(o.compression));
    // Three-channel JPEG is stored as YCbCr, which compresses better than RGB. JPEGCOLORMODE_RGB
    // below lets the caller go on passing RGB samples, converted by the codec.
    const bool ycbcr = jpeg && s.channels == 3;
    const uint16_t photometric = s.palette         ? PHOTOMETRIC_PALETTE
                                 : ycbcr           ? PHOTOMETRIC_YCBCR
                                 : s.channels >= 3 ? PHOTOMETRIC_RGB
                                                   : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    if (s.channels == 2 || s.channels == 4) {
        const auto type = static_cast<uint16_t>(m.alphaType);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    switch (o.compression) {
        case TiffCompression::Deflate:
        case TiffCompression::Lzw:
        case TiffCompression::Zstd:
            // Palette indices get no predictor, since the difference between two indices says
            // nothing about the colours. startWorkers() sets `predict` by the same rule, and the
            // two must agree: chunks compressed there are written raw, and a reader undoes what
            // this tag says.
            if (!s.palette) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            if (o.level >= 0 && o.compression == TiffCompression::Deflate)
                TIFFSetField(t, TIFFTAG_ZIPQUALITY, o.level);
            if (o.level >= 0 && o.compression == TiffCompression::Zstd) TIFFSetField(t, TIFFTAG_ZSTD_LEVEL, o.level);
            break;
        case TiffCompression::Jpeg:
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, o.quality);
            if (ycbcr) {
                // Halves the colour planes both ways, which makes JPEG work in blocks of 16x16
                // pixels; TiffWriter rounds its JPEG strips to 16 rows to match.
                TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
                TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
            break;
        case TiffCompression::None: break;
    }
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(o.tileWidth));
        TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<uint32_t>(o.tileHeight));
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
    }
    if (s.palette) {
        std::vector<uint16_t> map = m.colormap;
        // A palette from a TIFF keeps its 16-bit values. Otherwise the 8-bit triples are spread
        // out by plane and multiplied by 257, which maps 0 to 0, 128 to 32896 and 255 to 65535
        // exactly. Entries past the end of a shorter palette stay black.
        if (map.size() != 768) {
            map.assign(768, 0);
            const std::vector<uint8_t>& p = s.metadata.palette;
            for (size_t k = 0; k < 256 && 3 * k + 2 < p.size(); ++k)
                for (size_t c = 0; c < 3; ++c) map[c * 256 + k] = static_cast<uint16_t>(p[3 * k + c] * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
    if (m.hasResolution) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, m.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, m.yResolution);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(m.resolutionUnit));
    }
    if (!m.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(m.icc.size()), m.icc.data());
    for (const auto& text : m.texts) {
        // Only the image description can make claims about the size. fitDescription() returns an
        // empty text when those claims would be false, and the tag is then left out.
        const std::string value = text.first == TIFFTAG_IMAGEDESCRIPTION ? fitDescription(text.second, s)
                                                                         : text.second;
        if (!value.empty()) TIFFSetField(t, static_cast<uint32_t>(text.first), value.c_str());
    }
}

// One tile of `width` x `height` pixels from `columns` x `rows` of them
// (`stride` bytes a row); the part beyond repeats the last column and row,
// so that JPEG does not ring at the image's edge.
void fillTile(uint8_t* tile, int64_t width, int64_t height, const uint8_t* from, int64_t stride, int64_t columns,
              int64_t rows, int64_t pixelBytes) {
    const int64_t tileRowBytes = width * pixelBytes;
    for (int64_t r = 0; r < height; ++r) {
        uint8_t* to = tile + r * tileRowBytes;
        // The row above is already complete, padding included, so copying it fills the corner too.
        // With 10 columns and 4 rows in a 16x16 tile, columns 10 to 15 repeat column 9 and rows 4
        // to 15 repeat row 3. At least one row and one column must be given.
        if (r >= rows) {
            std::memcpy(to, to - tileRowBytes, static_cast<size_t>(tileRowBytes));
            continue;
        }
        std::memcpy(to, from + r * stride, static_cast<size_t>(columns * pixelBytes));
        for (int64_t c = columns; c < width; ++c)
            std::memcpy(to + c * pixelBytes, to + (columns - 1) * pixelBytes, static_cast<size_t>(pixelBytes));
    }
}

// The horizontal predictor as libtiff applies it before compressing: each
// sample less the one a pixel before it, on rows of `rowPixels` pixels of
// native-order samples.
void predictRows(std::vector<uint8_t>& data, int64_t rowPixels, int samples, int sampleBytes) {
    const int64_t rowSamples = rowPixels * samples;
    const int64_t rowBytes = rowSamples * sampleBytes;
    for (int64_t start = 0; start + rowBytes <= static_cast<int64_t>(data.size()); start += rowBytes) {
        uint8_t* row = data.data() + start;
        // Goes from right to left so that the left neighbour still has its original value: 10, 12,
        // 15 becomes 10, 2, 3. The first pixel of a row stays as it is, and differences wrap, so 5
        // after 250 is stored as 11.
        for (int64_t k = rowSamples - 1; k >= samples; --k) {
            if (sampleBytes == 1) {
                row[k] = static_cast<uint8_t>(row[k] - row[k - samples]);
            } else {
                // 16-bit samples are subtracted as whole numbers in native order, not byte by
                // byte, as a reader will add them back.
                uint16_t v = 0, left = 0;
                std::memcpy(&v, row + 2 * k, 2);
                std::memcpy(&left, row + 2 * (k - samples), 2);
                v = static_cast<uint16_t>(v - left);
                std::memcpy(row + 2 * k, &v, 2);
            }
        }
    }
}

#  ifdef ZEMPELC_TIFF_DEFLATE_THREADS
// One zlib stream, as libtiff's deflate codec stores a strip or tile, at
// `level` (-1 for the default, 6), with libdeflate (as libtiff uses it where
// it has it) or zlib.
std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& data, int level) {
#    ifdef ZEMPELC_CLI_HAVE_LIBDEFLATE
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(level < 0 ? 6 : level), libdeflate_free_compressor);
    if (!c) throw std::runtime_error("libdeflate could not start");
    // The bound is the most the compressor can need for this input, so a result of 0 means a real
    // failure and not a buffer that was too small.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c.get(), data.size()));
    const size_t size = libdeflate_zlib_compress(c.get(), data.data(), data.size(), out.data(), out.size());
    if (size == 0) throw std::runtime_error("libdeflate could not compress a strip or tile");
#    else
    // compress2 takes the room in `size` and leaves the stream's length there, which the resize
    // below cuts the buffer to. It accepts -1 as its own default level.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("zlib could not compress a strip or tile");
#    endif
    out.resize(size);
    return out;
}
#  endif

#  ifdef ZEMPELC_CLI_HAVE_ZSTD
// One zstd frame, as libtiff's zstd codec stores a strip or tile, at
// `level` (-1 for libtiff's default, 9). It is streamed, as libtiff streams
// it, without its size told first: libzstd then takes the level's
// parameters for inputs of any size, where for a known small chunk it
// would take smaller match tables and make a file a few per cent larger.
// Each worker thread keeps its context, and the tables in it, from chunk to
// chunk; the window is only as large as a chunk, which is all it can use.
std::vector<uint8_t> zstdBytes(const std::vector<uint8_t>& data, int level) {
    thread_local const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!cctx) throw std::runtime_error("zstd: out of memory");
    // libzstd returns errors inside its size results; this turns them into exceptions and passes
    // other values through, so the loop below can test the result.
    auto check = [](size_t r) {
        if (ZSTD_isError(r)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(r));
        return r;
    };
    // The context still carries the previous chunk's settings. The reset clears them and any frame
    // left unfinished by an exception, while the memory is kept for reuse.
    check(ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_and_parameters));
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level < 0 ? 9 : level));
    // The smallest power of two that covers the chunk: 393,216 bytes give 19, since 2^18 is
    // 262,144 and 2^19 is 524,288. It stops at 27, the largest window a streaming zstd decoder
    // accepts by default.
    int windowLog = 10;  // libzstd's least
    while (windowLog < 27 && (size_t{1} << windowLog) < data.size()) ++windowLog;
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog));
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()) + ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    while (in.pos < in.size) check(ZSTD_compressStream2(cctx.get(), &to, &in, ZSTD_e_continue));
    // Ending the frame returns the bytes still to be flushed, and 0 once it is complete. A full
    // buffer with bytes left would make this loop run for ever, hence the throw.
    while (check(ZSTD_compressStream2(cctx.get(), &to, &in, ZSTD_e_end)) != 0)
        if (to.pos == to.size) throw std::runtime_error("zstd: the frame outgrew its bound");
    out.resize(to.pos);
    return out;
}
#  endif

// Whether strips and tiles of this compression can be compressed here, on
// worker threads.
bool compressesOnThreads(TiffCompression c) {
#  ifdef ZEMPELC_TIFF_DEFLATE_THREADS
    if (c == TiffCompression::Deflate) return true;
#  endif
#  ifdef ZEMPELC_CLI_HAVE_ZSTD
    if (c == TiffCompression::Zstd) return true;
#  endif
    (void)c;
    return false;
}

// A strip or tile compressed as libtiff would store it (compressesOnThreads
// says which compressions).
std::vector<uint8_t> compressChunk(TiffCompression c, const std::vector<uint8_t>& data, int level) {
#  ifdef ZEMPELC_TIFF_DEFLATE_THREADS
    if (c == TiffCompression::Deflate) return deflateBytes(data, level);
#  endif
#  ifdef ZEMPELC_CLI_HAVE_ZSTD
    if (c == TiffCompression::Zstd) return zstdBytes(data, level);
#  endif
    (void)c, (void)level;
    // startWorkers() asks compressesOnThreads() first and creates no queue for other codecs, so
    // arriving here means that the two functions disagree.
    throw std::logic_error("no codec for the worker threads");
}

// Strips or tiles compressed by worker threads, written in order with at
// most a few per thread in flight.
class ChunkQueue {
public:
    using Encoder = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;
    using Sink = std::function<void(uint32_t, const std::vector<uint8_t>&)>;

    // With 8 threads up to 16 chunks wait, enough to keep the workers busy while the oldest one is
    // written, and a bound on the memory held.
    ChunkQueue(int threads, Encoder encode, Sink sink)
        : encode_(std::move(encode)),
          sink_(std::move(sink)),
          inFlight_(2 * static_cast<size_t>(threads)),
          workers_(threads) {}

    // Copies the data, so the caller may reuse its buffer at once. When more than inFlight_ chunks
    // are pending it waits for the oldest, which slows the caller to the workers' pace.
    void add(uint32_t index, const uint8_t* data, size_t size) {
        auto chunk = std::make_shared<Pending>();
        chunk->index = index;
        chunk->bytes.assign(data, data + size);
        // The task holds a share of the chunk, so it stays alive even if the queue lets go of it
        // first. Until `done` is ready the bytes belong to the worker.
        chunk->done = workers_.run([chunk, this] { chunk->bytes = encode_(std::move(chunk->bytes)); });
        pending_.push_back(chunk);
        while (pending_.size() > inFlight_) writeFront();
    }

    // Must be called before the directory is written: chunks still pending when the queue is
    // destroyed are not passed to the sink.
    void finish() {
        while (!pending_.empty()) writeFront();
    }

private:
    struct Pending {
        uint32_t index = 0;
        std::vector<uint8_t> bytes;
        std::future<void> done;
    };

    void writeFront() {
        const std::shared_ptr<Pending> chunk = pending_.front();
        pending_.pop_front();
        // Waits for the worker and rethrows here what it threw. The sink then runs on the caller's
        // thread, so libtiff's handle is used by one thread, and taking chunks from the front
        // keeps the file in order.
        chunk->done.get();
        sink_(chunk->index, chunk->bytes);
    }

    Encoder encode_;
    Sink sink_;
    size_t inFlight_;
    std::deque<std::shared_ptr<Pending>> pending_;
    Workers workers_;  // last: its threads stop before what they use goes
};

// Rows pass through writeRows() into band_; a full band goes out by flushBand(), either to
// libtiff's encoder or to queue_, whose results come back through writeRaw(). finish() must be
// called to get a complete file, since the directory is written there.
class TiffWriter : public RowWriter {
public:
    TiffWriter(std::FILE* fp, const OutputShape& shape, const std::string& name) : shape_(shape), name_(name) {
        source_.fp = fp;
        const TiffOutput& o = shape.tiffOutput;
        const bool jpeg = o.compression == TiffCompression::Jpeg;
        if (jpeg && shape.sampleBytes != 1)
            throw fileError(name_, "JPEG compression in TIFF takes 8-bit samples only");
        if (jpeg && shape.palette) throw fileError(name_, "JPEG compression in TIFF cannot hold palette indices");
        if (!TIFFIsCODECConfigured(compressionTag(o.compression)))
            throw fileError(name_,
                            "this build's libtiff does not write " + compressionText(compressionTag(o.compression)));
        const int64_t rowBytes = shape.rowBytes();
        tiled_ = o.tileWidth > 0 && o.tileHeight > 0;
        // The TIFF format demands tile sides that are multiples of 16.
        if (tiled_ && (o.tileWidth % 16 || o.tileHeight % 16))
            throw usageError("--tile: width and height must be multiples of 16");
        if (tiled_) {
            bandRows_ = o.tileHeight;
        } else {
            // An 8-bit RGB row of 1000 pixels is 3000 bytes, so 262,144 / 3000 = 87 rows make a
            // strip; JPEG rounds that up to 96. An image shorter than that gets one strip of its
            // own height.
            bandRows_ = std::max<int64_t>(1, kStripBytes / std::max<int64_t>(1, rowBytes));
            if (jpeg) bandRows_ = (bandRows_ + 15) / 16 * 16;
            bandRows_ = std::min<int64_t>(bandRows_, std::max<int32_t>(1, shape.height));
        }
        if (bandRows_ * rowBytes > kMaxTiffChunkBytes)
            throw fileError(name_, std::string(tiled_ ? "a row of tiles" : "a strip") + " of " +
                                       std::to_string(bandRows_) + " rows of " + std::to_string(rowBytes) +
                                       " bytes exceeds the limit of " + kMaxTiffChunkText);
        // Bytes the carried metadata adds to the file: the profile, two per colormap entry, and
        // each text with its terminating zero.
        int64_t tags = static_cast<int64_t>(shape.tiff.icc.size() + 2 * shape.tiff.colormap.size());
        for (const auto& text : shape.tiff.texts) tags += static_cast<int64_t>(text.second.size()) + 1;
        const bool big = tiffWantsBigTiff(o, {{shape.width, shape.height}},
                                          int64_t{shape.channels} * shape.sampleBytes, tags);
        // The mode fixes the header's form, "w8" for BigTIFF with 64-bit offsets and "w" for a
        // classic file, and it cannot be changed once data is written.
        tif_.reset(openClient(name_, big ? "w8" : "w", &source_, &ctx_));
        if (!tif_) throw failure("cannot start the TIFF file");
        // The fields come before the first strip or tile, since libtiff lays out and encodes the
        // data by them.
        setFields();
        band_.resize(static_cast<size_t>(bandRows_ * rowBytes));
        if (tiled_)
            tile_.resize(
                static_cast<size_t>(int64_t{o.tileWidth} * o.tileHeight * shape.channels * shape.sampleBytes));
        startWorkers();
    }

    void writeRows(const uint8_t* rows, int32_t count) override {
        const int64_t rowBytes = shape_.rowBytes();
        const uint32_t full = shape_.sampleBytes == 2 ? 65535 : 255;
        // TIFF has no field for a Netpbm maxval, so samples are stretched to the full range of
        // their type. Palette indices are kept as they are, because scaling would point them at
        // other colours.
        const uint32_t maxval = shape_.palette || shape_.maxval == 0 ? full : shape_.maxval;
        for (int32_t r = 0; r < count; ++r) {
            if (row_ >= shape_.height) throw fileError(name_, "more rows than the image holds");
            const uint8_t* in = rows + r * rowBytes;
            uint8_t* out = band_.data() + (row_ - bandStart_) * rowBytes;
            if (shape_.sampleBytes == 1) {
                if (maxval == full) {
                    std::memcpy(out, in, static_cast<size_t>(rowBytes));
                } else {
                    // Rounds to nearest: with maxval 15 a sample of 7 becomes (7 * 255 + 7) / 15 =
                    // 119. The min() holds down samples above the declared maxval.
                    for (int64_t k = 0; k < rowBytes; ++k)
                        out[k] = static_cast<uint8_t>(std::min<uint32_t>(full, (in[k] * full + maxval / 2) / maxval));
                }
            } else {
                for (int64_t k = 0; k < rowBytes; k += 2) {
                    // The tool's rows have the high byte first; libtiff wants native order. The
                    // scaling fits 32 bits, as 65535 * 65535 plus half a maxval stays below 2^32.
                    // With maxval 1023, 512 becomes 33554431 / 1023 = 32800.
                    uint32_t v = uint32_t{in[k]} << 8 | in[k + 1];
                    if (maxval != full) v = std::min<uint32_t>(full, (v * full + maxval / 2) / maxval);
                    const auto native = static_cast<uint16_t>(v);
                    std::memcpy(out + k, &native, 2);
                }
            }
            ++row_;
            // The second test sends out a short last band, so finish() has no rows left to flush.
            if (row_ - bandStart_ == bandRows_ || row_ == shape_.height) flushBand();
        }
    }

    void finish(const std::vector<PngText>&) override {
        if (row_ != shape_.height) throw fileError(name_, "fewer rows than the image holds");
        // Order matters: the waiting chunks are written first so that the directory can list their
        // offsets, then the directory, then the close. TIFFClose returns nothing, so a failure
        // while it flushes is seen only through ctx_.
        if (queue_) queue_->finish();
        if (!TIFFWriteDirectory(tif_.get()) || !ctx_.error.empty()) throw failure("cannot write the TIFF directory");
        tif_.reset();
        if (!ctx_.error.empty()) throw failure("cannot finish the TIFF file");
    }

private:
    Error failure(const std::string& problem) { return ctx_.failure(name_, problem); }

    // Deflate and zstd on more than one thread go to the worker threads;
    // the other codecs keep libtiff's encoders.
    void startWorkers() {
        const TiffOutput& o = shape_.tiffOutput;
        const int threads = workerCount(shape_.threads);
        if (threads < 2 || !compressesOnThreads(o.compression)) return;
        // A tile is padded to its full width by fillTile() before it is queued, so its rows are
        // tileWidth pixels long even at the image's right edge.
        const int64_t rowPixels = tiled_ ? o.tileWidth : shape_.width;
        const int samples = shape_.channels, sampleBytes = shape_.sampleBytes, level = o.level;
        const TiffCompression compression = o.compression;
        const bool predict = !shape_.palette;
        queue_ = std::make_unique<ChunkQueue>(
            threads,
            [=, name = name_](std::vector<uint8_t> data) {
                // A worker's exception is given the file's name here and reaches the caller
                // through the chunk's future.
                try {
                    if (predict) predictRows(data, rowPixels, samples, sampleBytes);
                    return compressChunk(compression, data, level);
                } catch (const std::exception& e) {
                    throw fileError(name, e.what());
                }
            },
            [this](uint32_t index, const std::vector<uint8_t>& bytes) { writeRaw(index, bytes); });
    }

    void writeRaw(uint32_t index, const std::vector<uint8_t>& bytes) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): libtiff does not write through it
        void* data = const_cast<uint8_t*>(bytes.data());
        const auto size = static_cast<tmsize_t>(bytes.size());
        TIFF* t = tif_.get();
        // The raw calls store the bytes as they are, without predictor or compression, so they
        // must already match the tags set in describeImage().
        if ((tiled_ ? TIFFWriteRawTile(t, index, data, size) : TIFFWriteRawStrip(t, index, data, size)) < 0 ||
            !ctx_.error.empty())
            throw failure(std::string("cannot write ") + (tiled_ ? "tile " : "strip ") + std::to_string(index));
    }

    void setFields() {
        describeImage(tif_.get(), shape_, tiled_, bandRows_);
        if (!ctx_.error.empty()) throw failure("cannot describe the image");
    }

    void flushBand() {
        TIFF* t = tif_.get();
        const int64_t rows = row_ - bandStart_;
        const int64_t rowBytes = shape_.rowBytes();
        if (!tiled_) {
            // Bands are flushed from the top in steps of bandRows_, so the division is exact and
            // strips are numbered from 0. The last one passes only the rows it holds.
            const auto strip = static_cast<uint32_t>(bandStart_ / bandRows_);
            if (queue_) {
                queue_->add(strip, band_.data(), static_cast<size_t>(rows * rowBytes));
            } else if (TIFFWriteEncodedStrip(t, strip, band_.data(), static_cast<tmsize_t>(rows * rowBytes)) < 0 ||
                       !ctx_.error.empty())
                throw failure("cannot write strip " + std::to_string(strip));
        } else {
            const TiffOutput& o = shape_.tiffOutput;
            const int64_t pixelBytes = int64_t{shape_.channels} * shape_.sampleBytes;
            // Cuts the band into tiles from left to right. The source stride is the image's row,
            // and fillTile() pads at the right and bottom edges, so whole tiles are written even
            // there.
            for (int64_t x = 0; x < shape_.width; x += o.tileWidth) {
                fillTile(tile_.data(), o.tileWidth, o.tileHeight, band_.data() + x * pixelBytes, rowBytes,
                         std::min<int64_t>(o.tileWidth, shape_.width - x), rows, pixelBytes);
                const uint32_t tile = TIFFComputeTile(t, static_cast<uint32_t>(x), static_cast<uint32_t>(bandStart_),
                                                      0, 0);
                if (queue_) {
                    queue_->add(tile, tile_.data(), tile_.size());
                } else if (TIFFWriteEncodedTile(t, tile, tile_.data(), static_cast<tmsize_t>(tile_.size())) < 0 ||
                           !ctx_.error.empty())
                    throw failure("cannot write tile " + std::to_string(tile));
            }
        }
        // The next row starts a new band at the top of the buffer, whose old contents are
        // overwritten.
        bandStart_ = row_;
    }

    OutputShape shape_;
    std::string name_;
    Source source_;
    TiffContext ctx_;
    TiffHandle tif_;
    bool tiled_ = false;
    int64_t bandRows_ = 1, bandStart_ = 0, row_ = 0;
    std::vector<uint8_t> band_;  // rows as libtiff takes them: interleaved, native byte order
    std::vector<uint8_t> tile_;
    // Declared last so that it goes first: its threads have stopped before the TIFF handle is
    // closed.
    std::unique_ptr<ChunkQueue> queue_;  // deflate on worker threads, else null
};

// The full size is written into the file as its tiles come, level 0 being
// its first directory. A reduced level cannot be written while that
// directory is open, so its tiles wait uncompressed (edges already filled)
// in a scratch file of their own, each at its index; finish() closes the
// first directory, which lists one SubIFD per reduced level, then writes
// each level from its scratch file as the next directory, which libtiff
// links as those SubIFDs.
class TiffPyramid : public TiffPyramidWriter {
public:
    TiffPyramid(std::FILE* fp, const std::string& name, const std::vector<std::pair<int32_t, int32_t>>& sizes,
                int channels, const TiffOutput& output, const std::function<std::FILE*()>& openScratch)
        : name_(name), sizes_(sizes) {
        source_.fp = fp;
        shape_.channels = channels;
        shape_.tiffOutput = output;
        const TiffOutput& o = output;
        // A pyramid is always tiled, so a zero size is an error here, where TiffWriter would fall
        // back to strips.
        if (o.tileWidth <= 0 || o.tileHeight <= 0 || o.tileWidth % 16 || o.tileHeight % 16)
            throw usageError("--tile: width and height must be multiples of 16");
        if (o.compression == TiffCompression::Jpeg && (channels == 2 || channels == 4))
            throw usageError("JPEG compression in TIFF cannot hold an alpha channel");
        if (!TIFFIsCODECConfigured(compressionTag(o.compression)))
            throw fileError(name_,
                            "this build's libtiff does not write " + compressionText(compressionTag(o.compression)));
        // Samples are 8 bits in a pyramid, as shape_.sampleBytes keeps its default of 1, so a
        // pixel takes as many bytes as it has channels.
        tileBytes_ = int64_t{o.tileWidth} * o.tileHeight * channels;
        if (tileBytes_ > kMaxTiffChunkBytes)
            throw fileError(name_, "a tile exceeds " + std::string(kMaxTiffChunkText));
        // The levels are added together, because they share one file and one range of offsets.
        const bool big = tiffWantsBigTiff(o, sizes_, channels, 0);
        tif_.reset(openClient(name_, big ? "w8" : "w", &source_, &ctx_));
        if (!tif_) throw ctx_.failure(name_, "cannot start the TIFF file");
        for (size_t i = 1; i < sizes_.size(); ++i) {
            scratch_.emplace_back(openScratch());
            if (!scratch_.back()) throw fileError(name_, "cannot create a scratch file beside it");
        }
        // Level 0 is described at once because its tiles go straight to the file from the first
        // writeTile().
        describeLevel(0);
        tile_.resize(static_cast<size_t>(tileBytes_));
    }

    ~TiffPyramid() override {
        // Closes what finish() did not reach, for instance after an exception; finish() sets the
        // entries it has closed to null.
        for (std::FILE* fp : scratch_)
            if (fp) std::fclose(fp);
    }

    void writeTile(size_t level, int32_t column, int32_t row, const uint8_t* pixels, int32_t width,
                   int32_t height) override {
        const TiffOutput& o = shape_.tiffOutput;
        const int64_t pixelBytes = shape_.channels;
        fillTile(tile_.data(), o.tileWidth, o.tileHeight, pixels, width * pixelBytes, width, height, pixelBytes);
        // Tiles are numbered along each row of tiles. A level 1000 pixels wide in tiles of 256 has
        // 4 columns, so row 2, column 1 is number 2 * 4 + 1 = 9, the order libtiff uses for
        // contiguous tiles.
        const int64_t columns = (int64_t{sizes_[level].first} + o.tileWidth - 1) / o.tileWidth;
        const int64_t index = int64_t{row} * columns + column;
        if (level == 0) {
            if (TIFFWriteEncodedTile(tif_.get(), static_cast<uint32_t>(index), tile_.data(),
                                     static_cast<tmsize_t>(tileBytes_)) < 0 ||
                !ctx_.error.empty())
                throw ctx_.failure(name_, "cannot write tile " + std::to_string(index));
            return;
        }
        std::FILE* fp = scratch_[level - 1];
        // Seeking to the tile's own place lets the tiles of a level come in any order.
        // Uncompressed tiles have one size, so tile 9 of 256x256 RGB starts at 9 * 196,608 =
        // 1,769,472.
        if (seekFile(fp, index * tileBytes_, SEEK_SET) != 0 ||
            std::fwrite(tile_.data(), 1, tile_.size(), fp) != tile_.size())
            throw fileError(name_, std::string("cannot write the scratch file: ") + std::strerror(errno));
    }

    void finish() override {
        TIFF* t = tif_.get();
        for (size_t level = 0; level < sizes_.size(); ++level) {
            // TIFFWriteDirectory at the end of each turn leaves an empty new directory, which
            // describeLevel() fills for the next level. Level 0 skips this part, as its fields and
            // tiles are already in place.
            if (level > 0) {
                describeLevel(level);
                std::FILE* fp = scratch_[level - 1];
                const int64_t tiles = int64_t{TIFFNumberOfTiles(t)};
                // Flushing and seeking are required between writing and reading the same FILE; the
                // seek also goes back to tile 0, from which the tiles are read in index order.
                if (std::fflush(fp) != 0 || seekFile(fp, 0, SEEK_SET) != 0)
                    throw fileError(name_, "cannot read the scratch file back");
                for (int64_t k = 0; k < tiles; ++k) {
                    // A short read means that tiles at the end of this level were not given to
                    // writeTile(), or that the disk failed; either way the level cannot be
                    // completed.
                    if (std::fread(tile_.data(), 1, tile_.size(), fp) != tile_.size())
                        throw fileError(name_, "cannot read the scratch file back");
                    if (TIFFWriteEncodedTile(t, static_cast<uint32_t>(k), tile_.data(),
                                             static_cast<tmsize_t>(tileBytes_)) < 0 ||
                        !ctx_.error.empty())
                        throw ctx_.failure(
                            name_, "cannot write tile " + std::to_string(k) + " of level " + std::to_string(level));
                }
                std::fclose(fp);
                // Closed as soon as its level is copied, and cleared so that the destructor does
                // not close it twice.
                scratch_[level - 1] = nullptr;
            }
            if (!TIFFWriteDirectory(t) || !ctx_.error.empty())
                throw ctx_.failure(name_, "cannot write the TIFF directory of level " + std::to_string(level));
        }
        tif_.reset();
        if (!ctx_.error.empty()) throw ctx_.failure(name_, "cannot finish the TIFF file");
    }

private:
    // Level 0 is a plain page listing the reduced levels as its SubIFDs;
    // each of those says it is a reduced-resolution image.
    void describeLevel(size_t level) {
        TIFF* t = tif_.get();
        // shape_ is shared by the levels and takes on the size of the one being described, while
        // channels and tile settings stay the same.
        shape_.width = sizes_[level].first;
        shape_.height = sizes_[level].second;
        describeImage(t, shape_, true, 0);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, level == 0 ? uint32_t{0} : uint32_t{FILETYPE_REDUCEDIMAGE});
        if (level == 0 && sizes_.size() > 1) {
            // Four levels reserve three offsets. libtiff takes the next that many directories as
            // the SubIFDs and writes their real offsets here, so the reduced levels must follow
            // level 0 directly and in number match this count.
            const std::vector<uint64_t> offsets(sizes_.size() - 1, 0);
            TIFFSetField(t, TIFFTAG_SUBIFD, static_cast<uint16_t>(offsets.size()), offsets.data());
        }
        if (!ctx_.error.empty()) throw ctx_.failure(name_, "cannot describe level " + std::to_string(level));
    }

    std::string name_;
    std::vector<std::pair<int32_t, int32_t>> sizes_;
    OutputShape shape_;
    Source source_;
    TiffContext ctx_;
    // Destroyed before source_ and ctx_, which libtiff's callbacks still use while the file is
    // being closed.
    TiffHandle tif_;
    int64_t tileBytes_ = 0;
    std::vector<std::FILE*> scratch_;  // level 1 onwards
    std::vector<uint8_t> tile_;
};

}  // namespace

std::unique_ptr<TiffPyramidWriter> openTiffPyramidWriter(std::FILE* fp, const std::string& name,
                                                         const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                                         int channels, const TiffOutput& output,
                                                         const std::function<std::FILE*()>& openScratch) {
    return std::unique_ptr<TiffPyramidWriter>(new TiffPyramid(fp, name, sizes, channels, output, openScratch));
}

std::unique_ptr<RowReader> openTiffReader(Reader& reader, const ReadOptions& options) {
    return std::unique_ptr<RowReader>(new TiffReader(reader, options));
}

std::unique_ptr<RowWriter> openTiffWriter(std::FILE* fp, const OutputShape& shape, const std::string& name) {
    return std::unique_ptr<RowWriter>(new TiffWriter(fp, shape, name));
}

#endif

}  // namespace imageio
