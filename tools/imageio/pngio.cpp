// PNG reading and writing with libpng. libpng reports errors by longjmp, so
// every call into it runs in a small function with its own setjmp that
// holds only plain values and pointers; buffers belong to the objects
// around those functions.
#include "pngio.h"

#include <algorithm>
#include <cstring>

#ifdef ZEMPELC_CLI_HAVE_PNG
#  include <png.h>
#  include <zlib.h>

#  include "pngbands.h"
#endif

namespace imageio {

namespace {
const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

// "adaptive" gives 0 and an unknown name -1, so a caller has to test for a negative result, not
// for zero. A filter of 0 in the shape makes writeStart leave libpng's own choice in place and
// filtersOf take the whole set.
int pngFilterNamed(const std::string& name) {
    static const struct {
        const char* name;
        int filter;
    } kFilters[] = {{"none", kPngFilterNone},       {"sub", kPngFilterSub},     {"up", kPngFilterUp},
                    {"average", kPngFilterAverage}, {"paeth", kPngFilterPaeth}, {"adaptive", 0}};
    for (const auto& f : kFilters)
        if (name == f.name) return f.filter;
    return -1;
}

// The length is tested first, so that a file shorter than eight bytes is simply no match and
// memcmp does not read past it.
bool isPngSignature(const unsigned char* sig, size_t n) { return n >= 8 && std::memcmp(sig, kSignature, 8) == 0; }

// Both arguments are ignored: the answer depends on the build alone. An empty string means there
// is nothing to refuse.
std::string pngRefusal(const std::string&, int) {
    if (pngSupported()) return {};
    return "PNG support was not built in; this zempelc writes binary PGM/PPM only";
}

#ifndef ZEMPELC_CLI_HAVE_PNG

// A build without libpng defines the same functions, so callers link either way; the two openers
// then fail with an error that names the file.
bool pngSupported() { return false; }
std::string pngDescription() { return "no PNG support"; }

std::unique_ptr<RowReader> openPngReader(Reader& reader, const ReadOptions&) {
    throw fileError(reader.name(), "PNG support was not built in; this zempelc reads binary PGM/PPM only");
}

std::unique_ptr<RowWriter> openPngWriter(std::FILE*, const OutputShape&, const std::string& name) {
    throw fileError(name, "PNG support was not built in; this zempelc writes binary PGM/PPM only");
}

#else

bool pngSupported() { return true; }
// The version of the library in use at run time, which can differ from the header's; libpng needs
// no struct to tell it.
std::string pngDescription() { return std::string("libpng ") + png_get_libpng_ver(nullptr); }

namespace {

// What the error handler leaves for the code after setjmp.
struct PngContext {
    // Used by readBytes; it stays null in PngWriter, which needs the message alone.
    Reader* reader = nullptr;
    // A plain array, so that the error handler allocates nothing and nothing in it needs a
    // destructor when longjmp skips frames.
    char message[256] = {};
};

// libpng requires that this handler does not return. The text is copied before the jump because
// libpng may have built it in a stack frame that the jump discards; anything beyond 255 characters
// is cut. The jump lands in the latest setjmp on this struct, whose function must still be
// running.
void onError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

// libpng reports some limits it guards memory with as benign errors, which
// are warnings while reading; those are made errors here so that the read
// stops instead of going on without the chunk. Other warnings are ignored.
void onWarning(png_structp png, png_const_charp message) {
    // Matched case-sensitively anywhere in libpng's wording: "no space in chunk cache" is caught
    // by "chunk cache". png_error does not return, so the first hit ends the loop.
    static const char* const kMemoryGuards[] = {"memory", "limit", "too large", "chunk cache", "no space"};
    for (const char* guard : kMemoryGuards)
        if (std::strstr(message, guard)) png_error(png, message);
}

// The bytes of chunk data libpng may hold at once (text, profiles, palettes
// of suggested colours) and how many ancillary chunks it keeps.
constexpr png_alloc_size_t kChunkBytesMax = png_alloc_size_t{16} << 20;
constexpr png_uint_32 kChunkCountMax = 256;

// libpng's read callback has no result to return, so a failed or short read can be reported only
// through png_error, which ends the wrapper that is running with false.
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

// Appends to `texts` rather than replacing it: PngReader calls this first for the texts before the
// image data and again in finish() for those after it. libpng keeps the length of an iTXt text in
// itxt_length and that of the other kinds in text_length, so the kind decides which one is read.
void collectTexts(png_structp png, png_infop info, std::vector<PngText>* texts) {
    png_textp text = nullptr;
    const int n = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < n; ++i) {
        PngText t;
        t.compression = text[i].compression;
        t.key = text[i].key ? text[i].key : "";
        t.text.assign(text[i].text ? text[i].text : "",
                      text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length);
        // libpng fills in the language fields for iTXt alone, and a std::string must not be built
        // from a null pointer.
        t.language = text[i].lang ? text[i].lang : "";
        t.translatedKey = text[i].lang_key ? text[i].lang_key : "";
        texts->push_back(std::move(t));
    }
}

// The chunks libpng keeps, by name, for `info`.
void collectChunkNames(png_structp png, png_infop info, std::vector<std::string>* names) {
    // The names come out in the order of this table, not of the file. Run on the info read before
    // the image data, so chunks that follow it are not listed.
    static const struct {
        png_uint_32 flag;
        const char* name;
    } kChunks[] = {{PNG_INFO_tRNS, "tRNS"}, {PNG_INFO_gAMA, "gAMA"}, {PNG_INFO_cHRM, "cHRM"}, {PNG_INFO_sRGB, "sRGB"},
                   {PNG_INFO_iCCP, "iCCP"}, {PNG_INFO_sBIT, "sBIT"}, {PNG_INFO_pHYs, "pHYs"}, {PNG_INFO_bKGD, "bKGD"},
                   {PNG_INFO_hIST, "hIST"}, {PNG_INFO_tIME, "tIME"}, {PNG_INFO_oFFs, "oFFs"}, {PNG_INFO_pCAL, "pCAL"},
                   {PNG_INFO_sCAL, "sCAL"}, {PNG_INFO_sPLT, "sPLT"}, {PNG_INFO_eXIf, "eXIf"}};
    for (const auto& c : kChunks)
        if (png_get_valid(png, info, c.flag)) names->push_back(c.name);
    png_textp text = nullptr;
    const int n = png_get_text(png, info, &text, nullptr);
    // Marks which kinds occur, so that each is named once: three tEXt and one iTXt chunk give
    // "tEXt", "iTXt".
    bool kinds[3] = {};
    for (int i = 0; i < n; ++i)
        kinds[text[i].compression == PNG_TEXT_COMPRESSION_NONE   ? 0
              : text[i].compression == PNG_TEXT_COMPRESSION_zTXt ? 1
                                                                 : 2] = true;
    static const char* const kTextNames[3] = {"tEXt", "zTXt", "iTXt"};
    for (int k = 0; k < 3; ++k)
        if (kinds[k]) names->push_back(kTextNames[k]);
}

// Copies out of libpng's storage, since the getters hand back pointers into `info`. It has to run
// before startRows, where png_read_update_info changes `info` to describe the converted rows
// instead of the stored ones.
void collectMetadata(png_structp png, png_infop info, PngMetadata* m) {
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (png_get_PLTE(png, info, &palette, &paletteSize)) {
        // Flattened to three bytes a colour: entry i starts at 3 * i, and setMetadata regroups
        // them the same way.
        for (int i = 0; i < paletteSize; ++i) {
            m->palette.push_back(palette[i].red);
            m->palette.push_back(palette[i].green);
            m->palette.push_back(palette[i].blue);
        }
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &colour)) {
        // tRNS means two things: for a palette image one alpha value per entry, possibly for fewer
        // entries than the palette has, and otherwise a single colour that counts as transparent.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
            m->paletteAlpha.assign(alpha, alpha + alphaCount);
        } else if (colour) {
            m->hasTransparentColour = true;
            // The order grey, red, green, blue is the one setMetadata reads back.
            m->transparent[0] = colour->gray;
            m->transparent[1] = colour->red;
            m->transparent[2] = colour->green;
            m->transparent[3] = colour->blue;
        }
    }
    png_uint_32 px = 0, py = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &px, &py, &unit)) {
        m->hasPhys = true;
        m->physX = px;
        m->physY = py;
        m->physUnit = unit;
    }
    png_fixed_point gamma = 0;
    // The fixed-point getters give the stored integer (gamma times 100000, so 45455 for 1/2.2),
    // and writing it back with the fixed-point setters loses nothing to rounding.
    if (png_get_gAMA_fixed(png, info, &gamma)) {
        m->hasGamma = true;
        m->gamma = gamma;
    }
    // libpng writes straight into the eight elements of chrm, so they have to be 32-bit integers
    // like png_fixed_point. The order is white, red, green, blue, x before y.
    png_fixed_point* c = reinterpret_cast<png_fixed_point*>(m->chrm);
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) m->hasChrm = true;
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) {
        m->hasSrgb = true;
        m->srgbIntent = intent;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength)) {
        m->hasIccp = true;
        m->iccpName = name ? name : "";
        m->iccp.assign(profile, profile + profileLength);
    }
    png_color_8p sbit = nullptr;
    if (png_get_sBIT(png, info, &sbit)) {
        m->hasSbit = true;
        // Stored in the field order of png_color_8, which setMetadata relies on when it fills that
        // struct from a brace list.
        m->sbit[0] = sbit->red;
        m->sbit[1] = sbit->green;
        m->sbit[2] = sbit->blue;
        m->sbit[3] = sbit->gray;
        m->sbit[4] = sbit->alpha;
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif) m->exif.assign(exif, exif + exifLength);
    collectTexts(png, info, &m->texts);
}

// Frees whatever was created so far: libpng ignores a null png, and missing infos are passed as
// null. As a member of PngReader it also cleans up when that constructor throws, where ~PngReader
// would not run.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, end ? &end : nullptr); }
};

// Reads the chunks before the image data. Nothing is allocated for the
// image itself here.
bool readInfo(png_structp png, png_infop info) {
    // setjmp returns a second time, with a nonzero value, when onError jumps. The false result
    // lets the caller throw from an ordinary C++ frame, with the reason in ctx_.message.
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    // libpng takes every width and height the tool does (its own default
    // stops at 1000000); the check of the whole shape refuses rows beyond
    // their limit before any row exists.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Both limits must be set before png_read_info, which is where the chunks are parsed and
    // stored. Exceeding one may come as a warning, which onWarning turns into an error.
    png_set_chunk_malloc_max(png, kChunkBytesMax);
    png_set_chunk_cache_max(png, kChunkCountMax);
    png_read_info(png, info);
    return true;
}

// Asks for the conversions that give rows the shape PngReader's constructor has already worked
// out; the two must be changed together. With keepStored, low-depth samples are merely spread to
// one byte each, so a 4-bit 7 stays 7. Otherwise palettes become RGB, low-depth grey is scaled to
// 0..255 (a 4-bit 7 becomes 119) and tRNS becomes an alpha channel.
bool startRows(png_structp png, png_infop info, bool keepStored, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (keepStored) {
        if (depth < 8) png_set_packing(png);
    } else {
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    }
    *passes = png_set_interlace_handling(png);
    // Comes after every conversion is requested and before png_get_rowbytes is asked, since it is
    // what makes the row size reflect them.
    png_read_update_info(png, info);
    return true;
}

bool readRowsOf(png_structp png, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    // The rows go in the first row argument, with which libpng changes just the pixels of the
    // current pass of an interlaced image and keeps the others. readWhole depends on that.
    png_read_rows(png, rows, nullptr, count);
    return true;
}

// Later chunks go into their own `end` info, so that finish() collects the texts after the image
// data without repeating the earlier ones.
bool readEnd(png_structp png, png_infop end) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    png_read_end(png, end);
    return true;
}

// The constructor reads everything before the image data, settles the rows' shape and checks it,
// then readies libpng for rows. A plain image is decoded row by row straight into the caller's
// buffer; an interlaced one is decoded whole in the constructor and copied out by readRows.
// finish() comes after the last row. libpng holds the address of ctx_, so the object must stay
// where it was built.
class PngReader : public RowReader {
public:
    PngReader(Reader& reader, const ReadOptions& options) : name_(reader.name()) {
        // Kept as a pointer, so the Reader has to outlive this object.
        ctx_.reader = &reader;
        s_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx_, onError, onWarning);
        if (!s_.png || !(s_.info = png_create_info_struct(s_.png)) || !(s_.end = png_create_info_struct(s_.png)))
            throw fileError(name_, "out of memory");
        png_set_read_fn(s_.png, &ctx_, readBytes);
        if (!readInfo(s_.png, s_.info)) fail();

        ImageInfo& i = info_;
        i.format = FileFormat::Png;
        const png_uint_32 width = png_get_image_width(s_.png, s_.info);
        const png_uint_32 height = png_get_image_height(s_.png, s_.info);
        i.colourType = png_get_color_type(s_.png, s_.info);
        i.bitDepth = png_get_bit_depth(s_.png, s_.info);
        i.interlaced = png_get_interlace_type(s_.png, s_.info) != PNG_INTERLACE_NONE;
        collectChunkNames(s_.png, s_.info, &i.chunks);
        collectMetadata(s_.png, s_.info, &i.metadata);
        // The rows' shape, checked before libpng allocates any row.
        const bool keep = options.keepStored;
        // Alpha is present when stored, or when startRows will make it from tRNS; with keepStored,
        // tRNS stays metadata.
        const bool alpha = (i.colourType & PNG_COLOR_MASK_ALPHA) ||
                           (!keep && png_get_valid(s_.png, s_.info, PNG_INFO_tRNS));
        const bool colour = (i.colourType & PNG_COLOR_MASK_COLOR) && !(keep && i.colourType == PNG_COLOR_TYPE_PALETTE);
        // A palette image with tRNS becomes four channels (RGB and alpha), or one channel of
        // indexes with keepStored. Grey with tRNS becomes two, or one with keepStored.
        i.channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
        i.sampleBytes = i.bitDepth == 16 ? 2 : 1;
        i.maxval = i.bitDepth == 16 ? 65535 : 255;
        i.palette = keep && i.colourType == PNG_COLOR_TYPE_PALETTE;
        // Kept low-depth samples are not scaled, so their largest value follows the depth: 15 for
        // 4 bits, 1 for 1 bit.
        if (keep && i.bitDepth < 8 && !i.palette) i.maxval = (1u << i.bitDepth) - 1;
        const std::string refused = checkRowShape(width, height, i.channels, i.sampleBytes);
        if (!refused.empty()) throw fileError(name_, refused);
        // The casts cannot turn negative: readInfo limits both sides to 0x7FFFFFFF.
        i.width = static_cast<int32_t>(width);
        i.height = static_cast<int32_t>(height);
        // No rows are set up on this path, so readRows and finish must not be called afterwards.
        if (options.headerOnly) return;
        if (i.interlaced) {
            // Multiplied in 64 bits: 40000 by 40000 pixels of 8-bit RGB are 4,800,000,000 bytes,
            // more than 32 bits hold.
            const uint64_t whole = static_cast<uint64_t>(i.rowBytes()) * static_cast<uint64_t>(i.height);
            if (whole > static_cast<uint64_t>(kMaxInterlacedBytes))
                throw fileError(name_, "interlaced PNG of " + std::to_string(whole) +
                                           " bytes of samples: interlaced images are read whole, up to " +
                                           kMaxInterlacedText + " (save it without interlacing)");
        }
        int passes = 1;
        if (!startRows(s_.png, s_.info, keep, &passes)) fail();
        // libpng writes its own row size into each row, while the buffers are laid out by
        // rowBytes(). A mismatch would overrun them, so it is refused before the first row is
        // read.
        if (png_get_rowbytes(s_.png, s_.info) != static_cast<size_t>(i.rowBytes()))
            throw fileError(name_, "unsupported PNG variant (colour type " + std::to_string(i.colourType) +
                                       ", bit depth " + std::to_string(i.bitDepth) + ")");
        if (i.interlaced) readWhole(passes);
    }

    // Takes the next `count` rows, top to bottom. All calls together must not ask for more rows
    // than the image has.
    void readRows(uint8_t* out, int32_t count) override {
        const size_t rowBytes = static_cast<size_t>(info_.rowBytes());
        if (!whole_.empty()) {
            std::memcpy(out, whole_.data() + next_ * rowBytes, rowBytes * static_cast<size_t>(count));
            next_ += static_cast<size_t>(count);
            return;
        }
        rows_.resize(static_cast<size_t>(count));
        // The pointers lead into the caller's buffer, so libpng decodes there without a copy. The
        // vector belongs to the object, out of reach of the longjmp in readRowsOf.
        for (size_t y = 0; y < rows_.size(); ++y) rows_[y] = out + y * rowBytes;
        if (!readRowsOf(s_.png, rows_.data(), static_cast<png_uint_32>(count))) fail();
    }

    // Reads on to the end of the file, so damage after the image data shows up here. The
    // metadata's texts are complete only after this call.
    void finish() override {
        if (!readEnd(s_.png, s_.end)) fail();
        collectTexts(s_.png, s_.end, &info_.metadata.texts);
    }

private:
    [[noreturn]] void fail() { throw fileError(name_, std::string("bad PNG: ") + ctx_.message); }

    // Every pass goes over all rows; the memory was checked above.
    void readWhole(int passes) {
        const size_t rowBytes = static_cast<size_t>(info_.rowBytes());
        // The image is kept across passes because each one fills in just some of the pixels; no
        // row is final until the last pass that touches it.
        whole_.assign(rowBytes * static_cast<size_t>(info_.height), 0);
        rows_.resize(static_cast<size_t>(info_.height));
        for (size_t y = 0; y < rows_.size(); ++y) rows_[y] = whole_.data() + y * rowBytes;
        for (int p = 0; p < passes; ++p)
            if (!readRowsOf(s_.png, rows_.data(), static_cast<png_uint_32>(info_.height))) fail();
    }

    // Declared before s_, so it is still there when s_ destroys the libpng structs that point to
    // it.
    PngContext ctx_;
    ReadStructs s_;
    std::string name_;
    std::vector<png_bytep> rows_;
    // Empty unless the image is interlaced; readRows picks its path by that.
    std::vector<uint8_t> whole_;
    // Counts rows of whole_ already handed out, not bytes.
    size_t next_ = 0;
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The palette is tested first, since its single channel of indexes would otherwise pass for grey.
// Channels must be 1 to 4 to index the table, which PngWriter checks before it gets here.
int colourTypeOf(const OutputShape& s) {
    if (s.palette) return PNG_COLOR_TYPE_PALETTE;
    static const int kTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
    return kTypes[s.channels];
}

// libpng copies the strings, so the pointers need to last only for this call. Where the texts land
// in the file depends on when it is made: before png_write_info they precede the image data, after
// it they follow.
void setTexts(png_structp png, png_infop info, const std::vector<PngText>& texts) {
    if (texts.empty()) return;
    std::vector<png_text> t(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        t[i].compression = texts[i].compression;
        t[i].key = const_cast<png_charp>(texts[i].key.c_str());
        t[i].text = const_cast<png_charp>(texts[i].text.c_str());
        t[i].text_length = texts[i].compression < PNG_ITXT_COMPRESSION_NONE ? texts[i].text.size() : 0;
        t[i].itxt_length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].text.size() : 0;
        t[i].lang = const_cast<png_charp>(texts[i].language.c_str());
        t[i].lang_key = const_cast<png_charp>(texts[i].translatedKey.c_str());
    }
    png_set_text(png, info, t.data(), static_cast<int>(t.size()));
}

void setMetadata(png_structp png, png_infop info, const OutputShape& s) {
    const PngMetadata& m = s.metadata;
    std::vector<png_color> palette;
    // An incomplete last colour is dropped: seven bytes give two entries.
    for (size_t i = 0; i + 2 < m.palette.size(); i += 3)
        palette.push_back(png_color{m.palette[i], m.palette[i + 1], m.palette[i + 2]});
    if (s.palette) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (s.palette && !m.paletteAlpha.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(m.paletteAlpha.data()), static_cast<int>(m.paletteAlpha.size()),
                     nullptr);
    if (!s.palette && m.hasTransparentColour) {
        png_color_16 c{};
        c.gray = m.transparent[0];
        c.red = m.transparent[1];
        c.green = m.transparent[2];
        c.blue = m.transparent[3];
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    if (m.hasPhys) png_set_pHYs(png, info, m.physX, m.physY, m.physUnit);
    if (m.hasGamma) png_set_gAMA_fixed(png, info, m.gamma);
    if (m.hasChrm)
        png_set_cHRM_fixed(png, info, m.chrm[0], m.chrm[1], m.chrm[2], m.chrm[3], m.chrm[4], m.chrm[5], m.chrm[6],
                           m.chrm[7]);
    if (m.hasSrgb) png_set_sRGB(png, info, m.srgbIntent);
    if (m.hasIccp)
        png_set_iCCP(png, info, m.iccpName.c_str(), PNG_COMPRESSION_TYPE_BASE, m.iccp.data(),
                     static_cast<png_uint_32>(m.iccp.size()));
    if (m.hasSbit) {
        png_color_8 b{m.sbit[0], m.sbit[1], m.sbit[2], m.sbit[3], m.sbit[4]};
        png_set_sBIT(png, info, &b);
    }
    if (!m.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(m.exif.size()), const_cast<png_bytep>(m.exif.data()));
    setTexts(png, info, m.texts);
}

// IHDR is set first because libpng checks later settings against the colour type and depth. All
// that setMetadata adds must be in place before png_write_info, which writes the chunks out ahead
// of the image data.
bool writeStart(png_structp png, png_infop info, std::FILE* fp, const OutputShape& s) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    png_init_io(png, fp);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.bitDepth,
                 colourTypeOf(s), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A negative level leaves libpng's default.
    if (s.compression >= 0) png_set_compression_level(png, s.compression);
    // Palette and low-depth images are written unfiltered, as libpng does.
    if (s.filter && !s.palette && s.bitDepth >= 8) png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filter);
    setMetadata(png, info, s);
    png_write_info(png, info);
    // Rows arrive with one sample a byte; libpng packs them, eight to a byte at depth 1.
    if (s.bitDepth < 8) png_set_packing(png);
    return true;
}

bool writeRowsOf(png_structp png, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    png_write_rows(png, rows, count);
    return true;
}

bool writeEnd(png_structp png, png_infop info, const std::vector<PngText>* texts) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    // Only the chunks given now are written after the image data; the
    // earlier ones were written before it.
    png_free_data(png, info, PNG_FREE_TEXT, -1);
    setTexts(png, info, *texts);
    png_write_end(png, info);
    return true;
}

void appendBytes(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Needed although it does nothing: given no flush function, libpng would use its default, which
// treats the I/O pointer as a FILE*, and here it is a vector.
void noFlush(png_structp) {}

// The chunks libpng writes after the image data for these texts, and IEND:
// a one-pixel image is written to memory with them, and what follows its
// image data is kept.
bool trailingChunks(png_structp png, png_infop info, const std::vector<PngText>* texts, std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png))) return false;  // NOLINT(cert-err52-cpp): libpng reports errors by longjmp
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_byte pixel = 0;
    png_write_row(png, &pixel);
    // Set after png_write_info, so that png_write_end puts them behind the image data, in the part
    // keepAfterImageData keeps.
    setTexts(png, info, *texts);
    png_write_end(png, info);
    return true;
}

// Widened to unsigned before shifting, because a first byte of 128 or more would reach the sign
// bit of an int.
uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Drops the signature and every chunk up to the last IDAT.
void keepAfterImageData(std::vector<uint8_t>* file) {
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes more than
    // its length. After the 8-byte signature, the 13 bytes of IHDR put the next chunk at 8 + 12 +
    // 13 = 33. `end` moves past each IDAT found.
    size_t at = 8, end = 8;
    while (at + 12 <= file->size()) {
        const size_t next = at + 12 + bigEndian32(file->data() + at);
        if (std::memcmp(file->data() + at + 4, "IDAT", 4) == 0) end = next;
        at = next;
    }
    file->erase(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(end));
}

void putBigEndian32(uint32_t v, uint8_t* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The filters libpng tries on each row of this shape, and its zlib strategy
// for them.
int filtersOf(const OutputShape& s) {
    int filters = s.palette || s.bitDepth < 8 ? kPngFilterNone : s.filter ? s.filter : PNG_ALL_FILTERS;
    // With a single row there is nothing above to predict from, and with a single column nothing
    // to the left.
    if (s.height == 1) filters &= ~(kPngFilterUp | kPngFilterAverage | kPngFilterPaeth);
    if (s.width == 1) filters &= ~(kPngFilterSub | kPngFilterAverage | kPngFilterPaeth);
    // The set can run empty: "up" asked for an image of one row falls back to no filter, which
    // also selects the default zlib strategy in PngWriter.
    return filters ? filters : kPngFilterNone;
}

// libpng writes the chunks before the image data in the constructor. The rows then go either
// through libpng or, with bands_ set, through PngBandCompressor, whose output writeIdat wraps in
// chunks on the same FILE, which is why the order of calls is the order in the file. finish() ends
// either path and is needed for a complete PNG. The sink holds `this`, so the object must not
// move.
class PngWriter : public RowWriter {
public:
    PngWriter(std::FILE* fp, const OutputShape& shape, const std::string& name) : fp_(fp), shape_(shape), name_(name) {
        if (shape.channels < 1 || shape.channels > 4) throw fileError(name, "PNG holds one to four channels");
        s_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx_, onError, nullptr);
        if (!s_.png || !(s_.info = png_create_info_struct(s_.png))) throw fileError(name, "out of memory");
        full_ = shape.sampleBytes == 1 ? 255u : 65535u;
        // Low-depth samples and palette indexes are stored as they are: with full_ equal to
        // maxval, writeRows does not scale them.
        if (shape.bitDepth < 8 || shape.palette) full_ = shape.maxval;
        if (!writeStart(s_.png, s_.info, fp, shape_)) fail();
        // Any count but 1 takes the banded path, 0 meaning one thread per hardware thread. Depths
        // below 8 stay with libpng, which does the packing.
        if (shape.threads != 1 && shape.bitDepth >= 8) {
            PngBandSettings b;
            b.rowBytes = shape.rowBytes();
            b.height = shape.height;
            b.bytesPerPixel = shape.channels * shape.sampleBytes;
            b.filters = filtersOf(shape);
            b.level = shape.compression;
            b.strategy = b.filters == kPngFilterNone ? Z_DEFAULT_STRATEGY : Z_FILTERED;
            b.threads = shape.threads;
            b.bandBytes = shape.compressBandBytes;
            compressed([&] {
                // The sink runs on the caller's thread inside addRows or finish, so an error from
                // writeIdat leaves through compressed() as well.
                bands_ = std::make_unique<PngBandCompressor>(b, [this](const uint8_t* data, size_t n) {
                    // Chunks of at most 1 GiB.
                    for (size_t at = 0; at < n; at += size_t{1} << 30)
                        writeIdat(data + at, std::min(n - at, size_t{1} << 30));
                });
            });
        }
    }

    void writeRows(const uint8_t* rows, int32_t count) override {
        const size_t rowBytes = static_cast<size_t>(shape_.rowBytes());
        const uint8_t* base = rows;
        // A maxval of 0 counts as the full range, which also keeps zero out of the divisions
        // below.
        const uint32_t maxval = shape_.maxval ? shape_.maxval : full_;
        if (maxval != full_) {
            // PNG has no maxval: samples are scaled to the depth's full range.
            scaled_.resize(rowBytes * static_cast<size_t>(count));
            const size_t n = scaled_.size();
            if (shape_.sampleBytes == 1) {
                // Adding half of maxval rounds to nearest: with maxval 100, a sample of 50 becomes
                // (12750 + 50) / 100 = 128. Samples must not exceed maxval, or the result would
                // not fit the byte.
                for (size_t i = 0; i < n; ++i)
                    scaled_[i] = static_cast<uint8_t>((rows[i] * full_ + maxval / 2) / maxval);
            } else {
                for (size_t i = 0; i < n; i += 2) {
                    // Samples are big-endian, as PNG stores them. The sum fits 32 bits even at its
                    // largest: 65535 * 65535 + 32767 is 4,294,868,992.
                    const uint32_t v = ((uint32_t{rows[i]} << 8 | rows[i + 1]) * full_ + maxval / 2) / maxval;
                    scaled_[i] = static_cast<uint8_t>(v >> 8);
                    scaled_[i + 1] = static_cast<uint8_t>(v & 0xFF);
                }
            }
            base = scaled_.data();
        }
        // addRows filters the rows into its own buffers before it returns, so scaled_ and the
        // caller's rows may be reused at once.
        if (bands_) return compressed([&] { bands_->addRows(base, count); });
        pointers_.resize(static_cast<size_t>(count));
        for (size_t y = 0; y < pointers_.size(); ++y) pointers_[y] = const_cast<png_bytep>(base + y * rowBytes);
        if (!writeRowsOf(s_.png, pointers_.data(), static_cast<png_uint_32>(count))) fail();
    }

    void finish(const std::vector<PngText>& trailingTexts) override {
        if (!bands_) {
            if (!writeEnd(s_.png, s_.info, &trailingTexts)) fail();
            return;
        }
        // The remaining image data must be in the file before the closing chunks. Those cannot
        // come from s_: it has seen no rows, and libpng refuses to end an image without image
        // data. A second struct makes them in memory instead.
        compressed([&] { bands_->finish(); });
        WriteStructs end;
        end.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx_, onError, nullptr);
        if (!end.png || !(end.info = png_create_info_struct(end.png))) throw fileError(name_, "out of memory");
        std::vector<uint8_t> chunks;
        if (!trailingChunks(end.png, end.info, &trailingTexts, &chunks)) fail();
        keepAfterImageData(&chunks);
        writeBytes(fp_, chunks.data(), chunks.size(), name_);
    }

private:
    [[noreturn]] void fail() { throw fileError(name_, std::string("cannot write PNG: ") + ctx_.message); }

    // Errors of the compressing threads named after the file.
    template <class F>
    void compressed(F f) {
        try {
            f();
        } catch (const Error&) {
            // Passed on unchanged, since errors from writeBytes already carry the file's name; the
            // handlers below would add it twice.
            throw;
        } catch (const std::bad_alloc&) {
            throw fileError(name_, "cannot write PNG: out of memory");
        } catch (const std::exception& e) {
            throw fileError(name_, std::string("cannot write PNG: ") + e.what());
        }
    }

    // One IDAT chunk: length, type, data, CRC. PNG lengths stay below 2^31, so the caller has to
    // split longer data.
    void writeIdat(const uint8_t* data, size_t n) {
        uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'}, crc[4];
        putBigEndian32(static_cast<uint32_t>(n), head);
        // The CRC covers the type and the data but not the length, hence the start at head + 4.
        uLong c = crc32(0, head + 4, 4);
        c = crc32_z(c, data, n);
        putBigEndian32(static_cast<uint32_t>(c), crc);
        writeBytes(fp_, head, sizeof head, name_);
        writeBytes(fp_, data, n, name_);
        writeBytes(fp_, crc, sizeof crc, name_);
    }

    // Borrowed: libpng and writeBytes both write to it, and closing it is left to the caller.
    std::FILE* fp_;
    PngContext ctx_;
    WriteStructs s_;
    OutputShape shape_;
    std::string name_;
    uint32_t full_ = 255;
    std::vector<uint8_t> scaled_;
    std::vector<png_bytep> pointers_;
    // Null when libpng compresses the rows itself; writeRows and finish choose their path by it.
    std::unique_ptr<PngBandCompressor> bands_;
};

}  // namespace

std::unique_ptr<RowReader> openPngReader(Reader& reader, const ReadOptions& options) {
    return std::make_unique<PngReader>(reader, options);
}

std::unique_ptr<RowWriter> openPngWriter(std::FILE* fp, const OutputShape& shape, const std::string& name) {
    return std::make_unique<PngWriter>(fp, shape, name);
}

#endif

}  // namespace imageio
