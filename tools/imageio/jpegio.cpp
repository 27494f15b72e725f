// JPEG reading and writing with libjpeg. libjpeg reports errors through
// error_exit, which here longjmps back to the setjmp of a small function
// that holds only plain values and pointers; every libjpeg call sequence
// runs in one of those, and the objects around them own the buffers. The
// message is formatted by libjpeg and becomes the tool's error; warnings
// that mean part of the image is missing are errors too, the others are
// collected for `info`. On several threads (--threads), bands of rows are
// compressed at once on worker threads and joined by restart markers into
// one baseline file, while the next bands are read and computed.
#include "jpegio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef ZEMPELC_CLI_HAVE_JPEG
#  include <csetjmp>
#  include <deque>
#  include <future>

#  include "workers.h"
// jpeglib.h needs size_t and FILE declared first.
#  include <jpeglib.h>
// After jpeglib.h.
#  include <jerror.h>
#endif

namespace imageio {

namespace {
constexpr int32_t kMaxJpegDimension = 65500;  // libjpeg's JPEG_MAX_DIMENSION
}

bool isJpegSignature(const unsigned char* sig, size_t n) {
    return n >= 3 && sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF;
}

std::string jpegRefusal(const std::string&, int) {
    if (jpegSupported()) return {};
    return "JPEG support was not built in";
}

std::string jpegShapeRefusal(const OutputShape& s) {
    if (s.channels == 2 || s.channels == 4)
        return std::string("JPEG cannot hold an alpha channel (the image is ") + channelName(s.channels) +
               "); write PNG or drop the alpha first";
    if (s.channels != 1 && s.channels != 3) return "JPEG holds grey or RGB images only";
    if (s.sampleBytes != 1) return "JPEG holds 8-bit samples only; the image is 16-bit (write PNG instead)";
    if (s.width > kMaxJpegDimension || s.height > kMaxJpegDimension)
        return "dimensions " + std::to_string(s.width) + "x" + std::to_string(s.height) + " beyond JPEG's " +
               std::to_string(kMaxJpegDimension) + " pixels a side";
    return {};
}

// libjpeg's J_COLOR_SPACE values.
const char* jpegColourName(int colourType) {
    switch (colourType) {
        case 1: return "grey";
        case 2: return "RGB";
        case 3: return "YCbCr";
        default: return "?";
    }
}

#ifndef ZEMPELC_CLI_HAVE_JPEG

bool jpegSupported() { return false; }
std::string jpegDescription() { return "no JPEG support"; }

std::unique_ptr<RowReader> openJpegReader(Reader& reader, const ReadOptions&) {
    throw fileError(reader.name(), "JPEG support was not built in");
}

std::unique_ptr<RowWriter> openJpegWriter(std::FILE*, const OutputShape&, const std::string& name) {
    throw fileError(name, "JPEG support was not built in");
}

#else

bool jpegSupported() { return true; }

std::string jpegDescription() {
#  ifdef LIBJPEG_TURBO_VERSION
#    define ZEMPELC_JPEG_TEXT(x) #    x
#    define ZEMPELC_JPEG_VERSION(x) ZEMPELC_JPEG_TEXT(x)
    return "libjpeg-turbo " ZEMPELC_JPEG_VERSION(LIBJPEG_TURBO_VERSION);
#  else
    return "libjpeg " + std::to_string(JPEG_LIB_VERSION);
#  endif
}

namespace {

const char kExifHeader[] = "Exif\0";  // with the array's own nul: six bytes
constexpr size_t kExifHeaderLength = 6;
const char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/";  // and its nul
constexpr size_t kXmpHeaderLength = sizeof kXmpHeader;
// One marker's payload at most.
constexpr size_t kMarkerBytesMax = 65533;
// libjpeg splits a profile over at most 255 markers of this many bytes.
constexpr size_t kIccBytesMax = 255 * size_t{65519};
constexpr int kWarningsKept = 4;

// What the error handlers leave for the code after setjmp. `pub` comes
// first: libjpeg's pointer to it is a pointer to the whole.
struct ErrorContext {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;
    int parameter;
    char warnings[kWarningsKept][JMSG_LENGTH_MAX];
    int warningCount;
};

void onError(j_common_ptr cinfo) {
    auto* ctx = reinterpret_cast<ErrorContext*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, ctx->message);
    ctx->code = cinfo->err->msg_code;
    ctx->parameter = cinfo->err->msg_parm.i[0];
    std::longjmp(ctx->jump, 1);  // NOLINT(cert-err52-cpp): libjpeg's error_exit must not return
}

// Level -1 is a warning, higher levels are trace messages. A warning that
// means samples are missing or made up ends the read.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_JPEG_EOF:
        case JWRN_BOGUS_PROGRESSION: onError(cinfo); break;
        default: break;
    }
    auto* ctx = reinterpret_cast<ErrorContext*>(cinfo->err);
    if (ctx->warningCount < kWarningsKept) (*cinfo->err->format_message)(cinfo, ctx->warnings[ctx->warningCount]);
    ++ctx->warningCount;
}

void setErrorHandlers(jpeg_error_mgr* err) {
    jpeg_std_error(err);
    err->error_exit = onError;
    err->emit_message = onMessage;
}

// Bytes from a Reader. The end of the input is an error: libjpeg would
// otherwise make up the missing rows.
struct Source {
    jpeg_source_mgr pub;
    Reader* reader;
    JOCTET buffer[16384];
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<Source*>(cinfo->src);
    size_t got = 0;
    bool failed = false;
    try {
        got = src->reader->read(src->buffer, sizeof src->buffer);
    } catch (...) {
        failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<Source*>(cinfo->src);
    if (count <= 0) return;
    auto n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        fillInput(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

struct Decompress {
    jpeg_decompress_struct cinfo{};
    ErrorContext err{};
    Source src{};
    ~Decompress() { jpeg_destroy_decompress(&cinfo); }  // safe on a struct never created
};

// What the header gives, in plain values for the code after setjmp.
struct Header {
    bool multipleScans;
    int64_t coefficientBytes;  // held at once when there are several scans
};

bool readHeader(Decompress* d, Header* h) {
    if (setjmp(d->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.src = &d->src.pub;
    // libjpeg's own bound on its large allocations: the coefficients of a
    // file of several scans and little besides.
    d->cinfo.mem->max_memory_to_use = static_cast<long>(kMaxProgressiveBytes + (int64_t{16} << 20));
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d->cinfo, TRUE);
    h->multipleScans = jpeg_has_multiple_scans(&d->cinfo) != 0;
    h->coefficientBytes = 0;
    for (int c = 0; c < d->cinfo.num_components; ++c) {
        const jpeg_component_info& comp = d->cinfo.comp_info[c];
        const int64_t across = (int64_t{comp.width_in_blocks} + comp.h_samp_factor - 1) / comp.h_samp_factor *
                               comp.h_samp_factor;
        const int64_t down = (int64_t{comp.height_in_blocks} + comp.v_samp_factor - 1) / comp.v_samp_factor *
                             comp.v_samp_factor;
        h->coefficientBytes += across * down * static_cast<int64_t>(sizeof(JBLOCK));
    }
    return true;
}

bool readIcc(Decompress* d, JOCTET** data, unsigned* length) {
    if (setjmp(d->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    if (!jpeg_read_icc_profile(&d->cinfo, data, length)) *length = 0;
    return true;
}

// With several scans the whole input is taken in first (libjpeg's buffered
// image), and the rows come from its final state.
bool startRows(Decompress* d, J_COLOR_SPACE out, bool buffered) {
    if (setjmp(d->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    d->cinfo.out_color_space = out;
    d->cinfo.buffered_image = buffered ? TRUE : FALSE;
    jpeg_start_decompress(&d->cinfo);
    if (buffered) {
        for (;;) {
            const int got = jpeg_consume_input(&d->cinfo);
            if (got == JPEG_REACHED_EOI) break;
            if (got == JPEG_SUSPENDED) ERREXIT(&d->cinfo, JERR_INPUT_EOF);
        }
        jpeg_start_output(&d->cinfo, d->cinfo.input_scan_number);
    }
    return true;
}

bool readScanlines(Decompress* d, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(d->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    for (JDIMENSION done = 0; done < count;) {
        const JDIMENSION got = jpeg_read_scanlines(&d->cinfo, rows + done, count - done);
        if (got == 0) ERREXIT(&d->cinfo, JERR_INPUT_EOF);
        done += got;
    }
    return true;
}

bool finishRows(Decompress* d, bool buffered) {
    if (setjmp(d->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    if (buffered) jpeg_finish_output(&d->cinfo);
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

bool startsWith(const jpeg_saved_marker_ptr m, const char* header, size_t length) {
    return m->data_length >= length && std::memcmp(m->data, header, length) == 0;
}

class JpegReader : public RowReader {
public:
    JpegReader(Reader& reader, const ReadOptions& options) : name_(reader.name()), d_(new Decompress) {
        d_->cinfo.err = &d_->err.pub;
        setErrorHandlers(&d_->err.pub);
        d_->src.reader = &reader;
        d_->src.pub.init_source = initSource;
        d_->src.pub.fill_input_buffer = fillInput;
        d_->src.pub.skip_input_data = skipInput;
        d_->src.pub.resync_to_restart = jpeg_resync_to_restart;
        d_->src.pub.term_source = termSource;
        Header h{};
        if (!readHeader(d_.get(), &h)) fail();
        const jpeg_decompress_struct& c = d_->cinfo;
        ImageInfo& i = info_;
        i.format = FileFormat::Jpeg;
        i.bitDepth = c.data_precision;
        i.colourType = c.jpeg_color_space;
        i.progressive = c.progressive_mode != 0;
        if (c.data_precision != 8)
            throw fileError(name_, std::to_string(c.data_precision) + "-bit JPEG: only 8-bit JPEG files are read");
        J_COLOR_SPACE out = JCS_RGB;
        if (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1) {
            out = JCS_GRAYSCALE;
            i.channels = 1;
        } else if ((c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB) && c.num_components == 3) {
            i.channels = 3;
        } else if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
            throw fileError(name_, std::string(c.jpeg_color_space == JCS_CMYK ? "CMYK" : "YCCK") +
                                       " JPEG: only grey, YCbCr and RGB JPEG files are read");
        } else {
            throw fileError(name_, "JPEG of " + std::to_string(c.num_components) +
                                       " components in an unknown colour space: only grey, YCbCr and RGB are read");
        }
        const std::string refused = checkRowShape(c.image_width, c.image_height, i.channels, 1);
        if (!refused.empty()) throw fileError(name_, refused);
        i.width = static_cast<int32_t>(c.image_width);
        i.height = static_cast<int32_t>(c.image_height);
        collectMarkers();
        collectWarnings();
        if (options.headerOnly) return;
        buffered_ = h.multipleScans;
        if (buffered_ && h.coefficientBytes > kMaxProgressiveBytes)
            throw fileError(name_, std::string(i.progressive ? "progressive" : "multi-scan") + " JPEG of " +
                                       std::to_string(h.coefficientBytes) +
                                       " bytes of coefficients: such files are decoded whole, up to " +
                                       kMaxProgressiveText + " (save it as baseline JPEG)");
        if (!startRows(d_.get(), out, buffered_)) fail();
        collectWarnings();
    }

    void readRows(uint8_t* out, int32_t count) override {
        const auto rowBytes = static_cast<size_t>(info_.rowBytes());
        rows_.resize(static_cast<size_t>(count));
        for (size_t y = 0; y < rows_.size(); ++y) rows_[y] = out + y * rowBytes;
        if (!readScanlines(d_.get(), rows_.data(), static_cast<JDIMENSION>(count))) fail();
    }

    void finish() override {
        if (!finishRows(d_.get(), buffered_)) fail();
        collectWarnings();
    }

private:
    [[noreturn]] void fail() {
        const ErrorContext& e = d_->err;
        if (e.code == JERR_BAD_PRECISION)
            throw fileError(name_, std::to_string(e.parameter) + "-bit JPEG: only 8-bit JPEG files are read");
        throw fileError(name_, std::string("bad JPEG: ") + e.message);
    }

    void collectMarkers() {
        ImageInfo& i = info_;
        const jpeg_decompress_struct& c = d_->cinfo;
        if (c.saw_JFIF_marker) {
            i.chunks.emplace_back("JFIF");
            i.jpeg.hasDensity = true;
            i.jpeg.densityUnit = c.density_unit;
            i.jpeg.densityX = c.X_density;
            i.jpeg.densityY = c.Y_density;
        }
        for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
            if (m->marker != JPEG_APP0 + 1) continue;
            if (i.jpeg.exif.empty() && startsWith(m, kExifHeader, kExifHeaderLength) &&
                m->data_length > kExifHeaderLength) {
                i.jpeg.exif.assign(m->data + kExifHeaderLength, m->data + m->data_length);
                i.chunks.emplace_back("Exif");
            } else if (i.jpeg.xmp.empty() && startsWith(m, kXmpHeader, kXmpHeaderLength) &&
                       m->data_length > kXmpHeaderLength) {
                i.jpeg.xmp.assign(m->data + kXmpHeaderLength, m->data + m->data_length);
                i.chunks.emplace_back("XMP");
            }
        }
        JOCTET* icc = nullptr;
        unsigned length = 0;
        if (!readIcc(d_.get(), &icc, &length)) fail();
        if (icc && length) {
            i.jpeg.icc.assign(icc, icc + length);
            i.chunks.emplace_back("ICC_PROFILE");
        }
        std::free(icc);
    }

    void collectWarnings() {
        ErrorContext& e = d_->err;
        for (int w = 0; w < std::min(e.warningCount, kWarningsKept); ++w) info_.warnings.emplace_back(e.warnings[w]);
        if (e.warningCount > kWarningsKept)
            info_.warnings.push_back(std::to_string(e.warningCount - kWarningsKept) + " more warnings");
        e.warningCount = 0;
    }

    std::string name_;
    std::unique_ptr<Decompress> d_;
    std::vector<JSAMPROW> rows_;
    bool buffered_ = false;
};

struct Compress {
    jpeg_compress_struct cinfo{};
    ErrorContext err{};
    ~Compress() { jpeg_destroy_compress(&cinfo); }  // safe on a struct never created
};

// The markers as they are written: header and payload.
struct Markers {
    const JOCTET* icc;
    unsigned iccLength;
    const JOCTET* exif;
    unsigned exifLength;
    const JOCTET* xmp;
    unsigned xmpLength;
};

// The image's parameters, `height` rows of it; the JFIF density and the
// markers when `m` is given, no JFIF marker otherwise. Called where a
// setjmp is in place.
void setUp(Compress* c, const OutputShape* s, JDIMENSION height, const Markers* m) {
    c->cinfo.image_width = static_cast<JDIMENSION>(s->width);
    c->cinfo.image_height = height;
    c->cinfo.input_components = s->channels;
    c->cinfo.in_color_space = s->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, s->quality, TRUE);
    if (m && s->jpeg.hasDensity) {
        c->cinfo.density_unit = static_cast<UINT8>(s->jpeg.densityUnit);
        c->cinfo.X_density = s->jpeg.densityX;
        c->cinfo.Y_density = s->jpeg.densityY;
    }
    if (!m) c->cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&c->cinfo, TRUE);
    if (!m) return;
    if (m->exifLength) jpeg_write_marker(&c->cinfo, JPEG_APP0 + 1, m->exif, m->exifLength);
    if (m->xmpLength) jpeg_write_marker(&c->cinfo, JPEG_APP0 + 1, m->xmp, m->xmpLength);
    if (m->iccLength) jpeg_write_icc_profile(&c->cinfo, m->icc, m->iccLength);
}

bool startCompress(Compress* c, std::FILE* fp, const OutputShape* s, const Markers* m) {
    if (setjmp(c->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    jpeg_create_compress(&c->cinfo);
    jpeg_stdio_dest(&c->cinfo, fp);
    setUp(c, s, static_cast<JDIMENSION>(s->height), m);
    return true;
}

// `height` rows as a JPEG of their own in memory (*out, malloc'd, *size
// bytes): the first band with the JFIF marker and the markers `m`, the
// others with none.
bool compressBand(Compress* c, const OutputShape* s, const Markers* m, JSAMPARRAY rows, JDIMENSION height,
                  unsigned char** out, unsigned long* size) {
    if (setjmp(c->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    jpeg_create_compress(&c->cinfo);
    jpeg_mem_dest(&c->cinfo, out, size);
    setUp(c, s, height, m);
    for (JDIMENSION done = 0; done < height;) {
        const JDIMENSION put = jpeg_write_scanlines(&c->cinfo, rows + done, height - done);
        if (put == 0) ERREXIT(&c->cinfo, JERR_FILE_WRITE);
        done += put;
    }
    jpeg_finish_compress(&c->cinfo);
    return true;
}

// Where a JPEG's entropy-coded data starts (after the scan header), with
// where its SOF marker (*frame) and scan header (*scan) are; 0 when the
// bytes are not laid out as libjpeg lays out a sequential file.
size_t scanStart(const unsigned char* b, size_t size, size_t* frame, size_t* scan) {
    size_t at = 2;
    while (at + 4 <= size && b[at] == 0xFF) {
        const unsigned marker = b[at + 1];
        const size_t length = size_t{b[at + 2]} << 8 | b[at + 3];
        if (marker == 0xC0 || marker == 0xC1) *frame = at;
        if (marker == 0xDA) {
            *scan = at;
            return at + 2 + length <= size ? at + 2 + length : 0;
        }
        at += 2 + length;
    }
    return 0;
}

bool writeScanlines(Compress* c, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(c->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    for (JDIMENSION done = 0; done < count;) {
        const JDIMENSION put = jpeg_write_scanlines(&c->cinfo, rows + done, count - done);
        if (put == 0) ERREXIT(&c->cinfo, JERR_FILE_WRITE);
        done += put;
    }
    return true;
}

bool finishCompress(Compress* c) {
    if (setjmp(c->err.jump)) return false;  // NOLINT(cert-err52-cpp): libjpeg reports errors by longjmp
    jpeg_finish_compress(&c->cinfo);
    return true;
}

std::vector<JOCTET> withHeader(const char* header, size_t headerLength, const std::vector<uint8_t>& payload) {
    std::vector<JOCTET> v(header, header + headerLength);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

class JpegWriter : public RowWriter {
public:
    JpegWriter(std::FILE* fp, const OutputShape& shape, const std::string& name)
        : shape_(shape), name_(name), c_(new Compress), fp_(fp) {
        const std::string refused = jpegShapeRefusal(shape);
        if (!refused.empty()) throw usageError(name + ": " + refused);
        if (shape.quality < 1 || shape.quality > 100) throw usageError(name + ": JPEG quality must be 1 to 100");
        if (shape.jpeg.icc.size() > kIccBytesMax)
            throw fileError(name, "ICC profile of " + std::to_string(shape.jpeg.icc.size()) +
                                      " bytes: JPEG's markers hold up to " + std::to_string(kIccBytesMax));
        if (!shape.jpeg.exif.empty()) exif_ = withHeader(kExifHeader, kExifHeaderLength, shape.jpeg.exif);
        if (!shape.jpeg.xmp.empty()) xmp_ = withHeader(kXmpHeader, kXmpHeaderLength, shape.jpeg.xmp);
        if (exif_.size() > kMarkerBytesMax || xmp_.size() > kMarkerBytesMax)
            throw fileError(
                name, "EXIF or XMP of more than one JPEG marker's " + std::to_string(kMarkerBytesMax) + " bytes");
        c_->cinfo.err = &c_->err.pub;
        setErrorHandlers(&c_->err.pub);
        markers_ = Markers{shape_.jpeg.icc.data(),
                           static_cast<unsigned>(shape_.jpeg.icc.size()),
                           exif_.data(),
                           static_cast<unsigned>(exif_.size()),
                           xmp_.data(),
                           static_cast<unsigned>(xmp_.size())};
        if (shape.threads != 1) {
            startBands();
            return;
        }
        if (!startCompress(c_.get(), fp, &shape_, &markers_)) fail();
    }

    void writeRows(const uint8_t* rows, int32_t count) override {
        if (workers_) {
            queueRows(rows, count);
            return;
        }
        const auto rowBytes = static_cast<size_t>(shape_.rowBytes());
        const uint8_t* base = rows;
        const uint32_t maxval = shape_.maxval ? shape_.maxval : 255;
        if (maxval != 255) {
            // JPEG has no maxval: samples are scaled to 0-255.
            scaled_.resize(rowBytes * static_cast<size_t>(count));
            for (size_t i = 0; i < scaled_.size(); ++i)
                scaled_[i] = static_cast<uint8_t>((rows[i] * 255u + maxval / 2) / maxval);
            base = scaled_.data();
        }
        pointers_.resize(static_cast<size_t>(count));
        for (size_t y = 0; y < pointers_.size(); ++y) pointers_[y] = const_cast<JSAMPROW>(base + y * rowBytes);
        if (!writeScanlines(c_.get(), pointers_.data(), static_cast<JDIMENSION>(count))) fail();
    }

    void finish(const std::vector<PngText>&) override {
        if (workers_) {
            if (filledRows_) sendBand();
            while (!pending_.empty()) writeOldest();
            const uint8_t end[] = {0xFF, 0xD9};
            writeBytes(fp_, end, sizeof end, name_);
            return;
        }
        if (!finishCompress(c_.get())) fail();
    }

private:
    // On threads, rows gather into bands of whole MCU rows, about
    // compressBandBytes each, that worker threads compress at once, each as
    // a JPEG of its own; their entropy-coded data, one restart interval a
    // band, is joined in order by restart markers under the first band's
    // headers (its frame's height made the image's, a restart interval
    // added). The file is the one libjpeg makes with a restart marker every
    // band, and the next bands are read and computed meanwhile.
    struct Band {
        std::vector<uint8_t> pixels;
        int64_t rows = 0;
        bool first = false;
        Compress c;
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        bool ok = false;
        std::future<void> done;
        Band() = default;
        Band(const Band&) = delete;
        Band& operator=(const Band&) = delete;
        ~Band() { std::free(bytes); }
    };

    void startBands() {
        const int mcu = shape_.channels == 1 ? 8 : 16;  // libjpeg's default sampling: 2 x 2 for colour
        const int64_t rowBytes = std::max<int64_t>(1, shape_.rowBytes());
        const int64_t mcusAcross = (int64_t{shape_.width} + mcu - 1) / mcu;
        const int64_t mcuRows = std::max<int64_t>(
            1, std::min(65535 / mcusAcross, shape_.compressBandBytes / (rowBytes * mcu)));
        restartInterval_ = static_cast<unsigned>(mcuRows * mcusAcross);
        bandRows_ = mcuRows * mcu;
        threads_ = workerCount(shape_.threads);
        workers_.reset(new Workers(threads_));
    }

    void queueRows(const uint8_t* rows, int32_t count) {
        const auto rowBytes = static_cast<size_t>(shape_.rowBytes());
        const uint32_t maxval = shape_.maxval ? shape_.maxval : 255;
        for (int32_t r = 0; r < count; ++r) {
            if (filledRows_ == 0) filling_.resize(static_cast<size_t>(bandRows_) * rowBytes);
            uint8_t* to = filling_.data() + static_cast<size_t>(filledRows_) * rowBytes;
            const uint8_t* from = rows + static_cast<size_t>(r) * rowBytes;
            if (maxval == 255)
                std::memcpy(to, from, rowBytes);
            else
                for (size_t i = 0; i < rowBytes; ++i)
                    to[i] = static_cast<uint8_t>((from[i] * 255u + maxval / 2) / maxval);
            if (++filledRows_ == bandRows_) sendBand();
        }
    }

    // The filled band to the workers, after writing the oldest when two a
    // thread are in flight.
    void sendBand() {
        if (pending_.size() >= 2 * static_cast<size_t>(threads_)) writeOldest();
        auto band = std::make_shared<Band>();
        band->pixels.swap(filling_);
        band->rows = filledRows_;
        band->first = bandsSent_++ == 0;
        filledRows_ = 0;
        const OutputShape* shape = &shape_;
        const Markers* markers = band->first ? &markers_ : nullptr;
        Band* b = band.get();
        band->done = workers_->run([b, shape, markers] {
            b->c.cinfo.err = &b->c.err.pub;
            setErrorHandlers(&b->c.err.pub);
            const auto rowBytes = static_cast<size_t>(shape->rowBytes());
            std::vector<JSAMPROW> rows(static_cast<size_t>(b->rows));
            for (size_t y = 0; y < rows.size(); ++y) rows[y] = b->pixels.data() + y * rowBytes;
            b->ok = compressBand(&b->c, shape, markers, rows.data(), static_cast<JDIMENSION>(b->rows), &b->bytes,
                                 &b->size);
        });
        pending_.push_back(std::move(band));
    }

    void writeOldest() {
        const std::shared_ptr<Band> band = pending_.front();
        pending_.pop_front();
        band->done.get();
        if (!band->ok) throw fileError(name_, std::string("cannot write JPEG: ") + band->c.err.message);
        const unsigned char* b = band->bytes;
        size_t frame = 0, scan = 0;
        const size_t data = scanStart(b, band->size, &frame, &scan);
        if (data == 0 || band->size < data + 2 || b[band->size - 2] != 0xFF || b[band->size - 1] != 0xD9 ||
            (band->first && frame == 0))
            throw fileError(name_, "cannot write JPEG: a band came out of libjpeg in an unexpected form");
        const size_t end = band->size - 2;  // before its EOI
        if (band->first) {
            std::vector<uint8_t> head(b, b + scan);
            head[frame + 5] = static_cast<uint8_t>(shape_.height >> 8);
            head[frame + 6] = static_cast<uint8_t>(shape_.height);
            const uint8_t restart[] = {
                0xFF, 0xDD, 0, 4, static_cast<uint8_t>(restartInterval_ >> 8), static_cast<uint8_t>(restartInterval_)};
            head.insert(head.end(), restart, restart + sizeof restart);
            head.insert(head.end(), b + scan, b + data);
            writeBytes(fp_, head.data(), head.size(), name_);
        } else {
            const uint8_t marker[] = {0xFF, static_cast<uint8_t>(0xD0 + (bandsWritten_ - 1) % 8)};
            writeBytes(fp_, marker, sizeof marker, name_);
        }
        writeBytes(fp_, b + data, end - data, name_);
        ++bandsWritten_;
    }

    [[noreturn]] void fail() { throw fileError(name_, std::string("cannot write JPEG: ") + c_->err.message); }

    OutputShape shape_;
    std::string name_;
    std::unique_ptr<Compress> c_;
    std::vector<JOCTET> exif_, xmp_;
    std::vector<uint8_t> scaled_;
    std::vector<JSAMPROW> pointers_;
    std::FILE* fp_;
    Markers markers_{};
    int64_t bandRows_ = 0, filledRows_ = 0, bandsSent_ = 0, bandsWritten_ = 0;
    unsigned restartInterval_ = 0;
    int threads_ = 1;
    std::vector<uint8_t> filling_;
    std::deque<std::shared_ptr<Band>> pending_;
    std::unique_ptr<Workers> workers_;  // last: its threads stop before what they use goes
};

}  // namespace

std::unique_ptr<RowReader> openJpegReader(Reader& reader, const ReadOptions& options) {
    return std::make_unique<JpegReader>(reader, options);
}

std::unique_ptr<RowWriter> openJpegWriter(std::FILE* fp, const OutputShape& shape, const std::string& name) {
    return std::make_unique<JpegWriter>(fp, shape, name);
}

#endif

}  // namespace imageio
