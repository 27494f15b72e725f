// Band streaming: plane bands, the row feed, the scratch file of Transpose,
// and one record per operation (kPlans) that holds all that differs between
// them: the result's placement, the window calls, and how the bands are cut
// (the source rows a band needs and which rows the feed keeps). A band is
// one plane of interleaved pixels for the colour calls, or byte planes for
// the 8-bit calls where no colour call takes the pixels (Expand and
// Transpose of 16-bit RGB and RGBA).
#include "bands.h"

#include <zempelc/zempelc.h>
#include <zempelc/zempelc_colour.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "status.h"

namespace cli {

using imageio::fileError;
using imageio::ImageInfo;
using imageio::RowReader;
using imageio::RowWriter;

namespace {

void check(int32_t status, const char* function, const std::string& file) {
    if (status < 0) throw fileError(file, std::string(function) + " failed: " + describeStatus(status));
}

// The sizes a band plan works from, in rows and bytes of all planes.
struct BandShape {
    int64_t a = 1, b = 1;
    int64_t width = 0, height = 0;               // source
    int64_t destWidth = 0, destHeight = 0;       // destination
    int64_t sourceRow = 0, destRow = 0;          // bytes of a row, every plane
    int64_t budget = 1;                          // bytes a band aims at
    int64_t sourceOffsetY = 0, destOffsetY = 0;  // image y of each first row
};

struct BandSize {
    int64_t destRows;    // destination rows per band
    int64_t sourceRows;  // source rows a band holds at most
};

// The logical source rows [first, end) that a band's destination rows need,
// and the image y of the first.
struct SourceSpan {
    int64_t first, end, imageY;
};

// Logical source row k of the feed is the file's row base + k * step.
struct FeedRows {
    int64_t base, step;
};

struct BandPlan {
    Operation operation;
    const char* name;
    bool eightBitOnly;
    // The result's rectangle from the source's geometry; null for Transpose,
    // whose result is the source's with rows and columns exchanged.
    int32_t (*query)(const qimg_image* source, const qimg_image* destination, int32_t a, int32_t b, qstd_rect32* out);
    const char* queryName;
    qmath_xformLinear (*imageFromClient)(double a, double b);
    // The window call, single-threaded and on zempelc_threads' threads.
    int32_t (*window)(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);
    const char* windowName;
    int32_t (*threadedWindow)(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                              int32_t threads);
    const char* threadedWindowName;
    // The colour window call (channels of 1 byte; Sample also of 2 bytes),
    // single-threaded and threaded.
    int32_t (*colourWindow)(const qimg_window* source, qimg_window* destination, int32_t channels, int32_t a,
                            int32_t b);
    const char* colourWindowName;
    int32_t (*threadedColourWindow)(const qimg_window* source, qimg_window* destination, int32_t channels, int32_t a,
                                    int32_t b, int32_t threads);
    const char* threadedColourWindowName;
    // Bands of rows (null for Transpose, which goes through a scratch file).
    BandSize (*bandSize)(const BandShape& s, const std::string& file);
    SourceSpan (*span)(const BandShape& s, int64_t j0, int64_t j1);
    FeedRows (*feed)(const BandShape& s);
    // The y factor of the window call: Sample's bands hold only the rows it
    // keeps, so it steps by 1 through them.
    bool keepsRows;

    // The call for a band's pixels: byte planes (channels 0) or pixels of
    // `channels` channels (of 2 bytes where sixteen).
    void runWindow(const qimg_window* s, qimg_window* d, int32_t channels, bool sixteen, int32_t a, int32_t b,
                   int32_t threads, const std::string& file) const {
        if (channels == 0) {
            if (threads == 1) return check(window(s, d, a, b), windowName, file);
            return check(threadedWindow(s, d, a, b, threads), threadedWindowName, file);
        }
        if (sixteen) {
            if (threads == 1)
                return check(qipc_pelSampleWindow16(s, d, channels, a, b), "qipc_pelSampleWindow16", file);
            return check(qipt_pelcSampleWindow16(s, d, channels, a, b, threads), "qipt_pelcSampleWindow16", file);
        }
        if (threads == 1) return check(colourWindow(s, d, channels, a, b), colourWindowName, file);
        check(threadedColourWindow(s, d, channels, a, b, threads), threadedColourWindowName, file);
    }
};

FeedRows everyRow(const BandShape&) { return {0, 1}; }

const BandPlan kPlans[] = {
    {Operation::Expand, "expand", false, qip_pelExpand_getOneSourceDestRect, "qip_pelExpand_getOneSourceDestRect",
     [](double a, double b) { return qmath_xformLinear{a, 0, 0, b, 0, 0}; }, qip_pelExpandWindow8,
     "qip_pelExpandWindow8", qipt_pelExpandWindow8, "qipt_pelExpandWindow8", qipc_pelExpandWindow8,
     "qipc_pelExpandWindow8", qipt_pelcExpandWindow8, "qipt_pelcExpandWindow8",
     // Bands of whole blocks where a block's rows fit in the budget, else
     // parts of one block's rows; a band reads the source rows it covers.
     [](const BandShape& s, const std::string&) {
         int64_t m = 1;
         if (s.b * s.destRow <= s.budget) {
             m = s.b * std::max<int64_t>(1, s.budget / (s.b * s.destRow + s.sourceRow));
         } else {
             m = std::max<int64_t>(1, s.budget / s.destRow);
         }
         m = std::min(m, s.destHeight);
         return BandSize{m, std::min(s.height, (m - 1) / s.b + 2)};
     },
     [](const BandShape& s, int64_t j0, int64_t j1) {
         return SourceSpan{j0 / s.b, (j1 - 1) / s.b + 1, s.sourceOffsetY + j0 / s.b};
     },
     everyRow, false},
    {Operation::Transpose, "transpose", false, nullptr, nullptr,
     [](double, double) { return qmath_xformLinear{0, 1, 1, 0, 0, 0}; },
     [](const qimg_window* s, qimg_window* d, int32_t, int32_t) { return qip_pelTransposeWindow8(s, d); },
     "qip_pelTransposeWindow8",
     [](const qimg_window* s, qimg_window* d, int32_t, int32_t, int32_t threads) {
         return qipt_pelTransposeWindow8(s, d, threads);
     },
     "qipt_pelTransposeWindow8",
     [](const qimg_window* s, qimg_window* d, int32_t channels, int32_t, int32_t) {
         return qipc_pelTransposeWindow8(s, d, channels);
     },
     "qipc_pelTransposeWindow8",
     [](const qimg_window* s, qimg_window* d, int32_t channels, int32_t, int32_t, int32_t threads) {
         return qipt_pelcTransposeWindow8(s, d, channels, threads);
     },
     "qipt_pelcTransposeWindow8", nullptr, nullptr, nullptr, false},
    {Operation::Sample, "sample", false, qip_pelSample_getOneSourceDestRect, "qip_pelSample_getOneSourceDestRect",
     [](double a, double b) {
         return qmath_xformLinear{1 / a,
                                  0,
                                  0,
                                  1 / b,
                                  static_cast<int64_t>(a) % 2 == 0 ? 0.5 / a : 0.0,
                                  static_cast<int64_t>(b) % 2 == 0 ? 0.5 / b : 0.0};
     },
     qip_pelSampleWindow8, "qip_pelSampleWindow8", qipt_pelSampleWindow8, "qipt_pelSampleWindow8",
     qipc_pelSampleWindow8, "qipc_pelSampleWindow8", qipt_pelcSampleWindow8, "qipt_pelcSampleWindow8",
     [](const BandShape& s, const std::string&) {
         const int64_t m = std::min(s.destHeight, std::max<int64_t>(1, s.budget / (s.sourceRow + s.destRow)));
         return BandSize{m, m};
     },
     // Logical row k is the one destination row k takes.
     [](const BandShape& s, int64_t j0, int64_t j1) {
         return SourceSpan{j0, j1, s.destOffsetY + j0};
     },
     // The representative row of destination row v, from the image's first
     // row.
     [](const BandShape& s) {
         return FeedRows{s.destOffsetY * s.b + (s.b - 1) / 2 - s.sourceOffsetY, s.b};
     },
     true},
    {Operation::Average, "average", true, qip_pelSpatialAvg_getOneSourceDestRect,
     "qip_pelSpatialAvg_getOneSourceDestRect",
     [](double a, double b) { return qmath_xformLinear{1 / a, 0, 0, 1 / b, 0.5 / a, 0.5 / b}; },
     qip_pelSpatialAvgWindow8, "qip_pelSpatialAvgWindow8", qipt_pelSpatialAvgWindow8, "qipt_pelSpatialAvgWindow8",
     qipc_pelSpatialAvgWindow8, "qipc_pelSpatialAvgWindow8", qipt_pelcSpatialAvgWindow8, "qipt_pelcSpatialAvgWindow8",
     // Whole block rows, so B source rows at least.
     [](const BandShape& s, const std::string& file) {
         if (s.b * s.sourceRow > kMaxBandBytes)
             throw fileError(file, "average " + std::to_string(s.a) + " " + std::to_string(s.b) + " needs " +
                                       std::to_string(s.b) + " rows of " + std::to_string(s.sourceRow) +
                                       " bytes at once, beyond the limit of " + kMaxBandText);
         const int64_t m = std::min(s.destHeight, std::max<int64_t>(1, s.budget / (s.b * s.sourceRow + s.destRow)));
         return BandSize{m, m * s.b};
     },
     [](const BandShape& s, int64_t j0, int64_t j1) {
         const int64_t first = (s.destOffsetY + j0) * s.b - s.sourceOffsetY;
         return SourceSpan{first, (s.destOffsetY + j1) * s.b - s.sourceOffsetY, s.sourceOffsetY + first};
     },
     everyRow, false},
};

const BandPlan& planOf(Operation operation) {
    for (const BandPlan& p : kPlans)
        if (p.operation == operation) return p;
    return kPlans[0];
}

// An image record over a plane's rows of `pel`-byte pixels, bound and
// released with the object.
class PlaneImage {
public:
    PlaneImage(uint8_t* data, int32_t pel, int64_t width, int64_t height, int64_t x, int64_t y,
               const std::string& file) {
        check(qimg_image_construct(&image_), "qimg_image_construct", file);
        const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        check(qimg_image_assignExternal(&image_, pel, w, h, w, data), "qimg_image_assignExternal", file);
        image_.offsetX = static_cast<int32_t>(x);
        image_.offsetY = static_cast<int32_t>(y);
        check(qimg_window_init(&window_, &image_), "qimg_window_init", file);
    }
    ~PlaneImage() { qimg_image_destruct(&image_); }
    PlaneImage(const PlaneImage&) = delete;
    PlaneImage& operator=(const PlaneImage&) = delete;
    qimg_window* window() { return &window_; }

private:
    qimg_image image_{};
    qimg_window window_{};
};

// `planes` planes of up to `rows` rows of `width` bytes each.
class PlaneBand {
public:
    PlaneBand(int planes, int64_t width, int64_t rows)
        : planes_(planes),
          width_(static_cast<size_t>(width)),
          rows_(static_cast<size_t>(rows)),
          data_(static_cast<size_t>(planes) * width_ * rows_) {}
    uint8_t* row(int plane, int64_t r) {
        return data_.data() + (static_cast<size_t>(plane) * rows_ + static_cast<size_t>(r)) * width_;
    }
    // Moves rows [from, from + count) of every plane to the top.
    void keep(int64_t from, int64_t count) {
        for (int p = 0; p < planes_; ++p) std::memmove(row(p, 0), row(p, from), static_cast<size_t>(count) * width_);
    }
    // One interleaved row into row r of every plane, and back.
    void split(const uint8_t* in, int64_t r) {
        if (planes_ == 1) {
            std::memcpy(row(0, r), in, width_);
            return;
        }
        for (int p = 0; p < planes_; ++p) {
            uint8_t* out = row(p, r);
            const uint8_t* s = in + p;
            for (size_t x = 0; x < width_; ++x) out[x] = s[x * static_cast<size_t>(planes_)];
        }
    }
    void join(int64_t r, uint8_t* out) {
        if (planes_ == 1) {
            std::memcpy(out, row(0, r), width_);
            return;
        }
        for (int p = 0; p < planes_; ++p) {
            const uint8_t* in = row(p, r);
            uint8_t* d = out + p;
            for (size_t x = 0; x < width_; ++x) d[x * static_cast<size_t>(planes_)] = in[x];
        }
    }

private:
    int planes_;
    size_t width_, rows_;
    std::vector<uint8_t> data_;
};

// Source rows in order from the reader, a few at a time. Logical row k is
// physical row base + k * step; rows between are read and dropped.
class RowFeed {
public:
    RowFeed(RowReader& reader, int64_t base, int64_t step, int64_t budget)
        : reader_(reader), base_(base), step_(step), rowBytes_(static_cast<size_t>(reader.info().rowBytes())) {
        reader.checkAvailable();  // before any row's memory
        chunkRows_ = std::max<int64_t>(1, std::min<int64_t>(64, budget / static_cast<int64_t>(rowBytes_)));
        chunk_.resize(rowBytes_ * static_cast<size_t>(chunkRows_));
    }
    void fetch(int64_t k, PlaneBand& band, int64_t r) {
        const int64_t physical = base_ + k * step_;
        while (physical >= first_ + count_) next();
        band.split(chunk_.data() + static_cast<size_t>(physical - first_) * rowBytes_, r);
    }
    // Reads the rows after the last one used, so the whole file is checked.
    void drain() {
        while (first_ + count_ < reader_.info().height) next();
    }
    int64_t rowsRead() const { return first_ + count_; }

private:
    void next() {
        first_ += count_;
        count_ = std::min<int64_t>(chunkRows_, reader_.info().height - first_);
        reader_.readRows(chunk_.data(), static_cast<int32_t>(count_));
    }
    RowReader& reader_;
    int64_t base_, step_;
    size_t rowBytes_;
    int64_t chunkRows_ = 1;
    std::vector<uint8_t> chunk_;
    int64_t first_ = 0, count_ = 0;
};

// How a band holds an image's pixels: `planes` planes of `pel`-byte pixels,
// given to the colour calls with `channels` channels (of 2 bytes where
// sixteen), or, channels 0, byte planes for the 8-bit calls. Expand and
// Transpose move pixels as bytes, so pixels of up to 4 bytes go through the
// colour calls as that many 1-byte channels; 16-bit RGB and RGBA (6 and 8
// bytes) keep the byte planes. Sample takes every pixel, Spatial average
// (8-bit only) every one it accepts.
struct Layout {
    int planes, pel;
    int32_t channels;
    bool sixteen;
};
Layout layoutOf(const BandPlan& plan, const ImageInfo& in) {
    const int bytes = in.channels * in.sampleBytes;
    if (plan.operation == Operation::Sample) return {1, bytes, in.channels, in.sampleBytes == 2};
    if (bytes <= 4) return {1, bytes, bytes, false};
    return {bytes, 1, 0, false};
}

// Interleaves a band's destination rows and writes them.
void writeBand(PlaneBand& band, int64_t rows, int64_t rowBytes, RowWriter& writer, std::vector<uint8_t>& buffer) {
    buffer.resize(static_cast<size_t>(rowBytes));
    for (int64_t r = 0; r < rows; ++r) {
        band.join(r, buffer.data());
        writer.writeRows(buffer.data(), 1);
    }
}

void streamRows(const BandPlan& plan, RowReader& reader, const OperationRequest& q, const Geometry& g,
                RowWriter& writer, const BandOptions& o, const std::string& file) {
    const ImageInfo& in = reader.info();
    const Layout layout = layoutOf(plan, in);
    const int planes = layout.planes * layout.pel;  // bytes of a pixel
    const int64_t width = in.width, destWidth = g.width;
    const BandShape shape{q.a,
                          q.b,
                          width,
                          in.height,
                          destWidth,
                          g.height,
                          width * planes,
                          destWidth * planes,
                          std::max<int64_t>(o.bandBytes, 1),
                          q.offsetY,
                          g.offsetY};
    const BandSize size = plan.bandSize(shape, file);
    const FeedRows kept = plan.feed(shape);
    const int32_t windowB = plan.keepsRows ? 1 : q.b;

    RowFeed feed(reader, kept.base, kept.step, shape.budget);
    PlaneBand source(layout.planes, shape.width * layout.pel, size.sourceRows),
        destination(layout.planes, shape.destWidth * layout.pel, size.destRows);
    std::vector<uint8_t> rowBuffer;
    int64_t have0 = 0, have1 = 0;  // logical source rows held, from band row 0
    for (int64_t j0 = 0; j0 < shape.destHeight; j0 += size.destRows) {
        const int64_t j1 = std::min(shape.destHeight, j0 + size.destRows);
        const SourceSpan span = plan.span(shape, j0, j1);
        if (span.first >= have1) {
            have0 = have1 = span.first;
        } else if (span.first > have0) {
            source.keep(span.first - have0, have1 - span.first);
            have0 = span.first;
        }
        for (; have1 < span.end; ++have1) feed.fetch(have1, source, have1 - have0);
        for (int p = 0; p < layout.planes; ++p) {
            PlaneImage s(source.row(p, 0), layout.pel, shape.width, span.end - span.first, q.offsetX, span.imageY,
                         file);
            PlaneImage d(destination.row(p, 0), layout.pel, shape.destWidth, j1 - j0, g.offsetX, g.offsetY + j0, file);
            plan.runWindow(s.window(), d.window(), layout.channels, layout.sixteen, q.a, windowB, o.threads, file);
        }
        writeBand(destination, j1 - j0, shape.destRow, writer, rowBuffer);
        if (o.progress) o.progress(static_cast<double>(feed.rowsRead()) / static_cast<double>(shape.height));
    }
    feed.drain();
}

#ifdef _WIN32
int seekTo(std::FILE* fp, uint64_t offset) { return _fseeki64(fp, static_cast<__int64>(offset), SEEK_SET); }
#else
int seekTo(std::FILE* fp, uint64_t offset) { return fseeko(fp, static_cast<off_t>(offset), SEEK_SET); }
#endif

class Scratch {
public:
    Scratch(std::FILE* fp, const std::string& file) : fp_(fp), file_(file) {
        if (!fp_) throw fileError(file, std::string("cannot create a scratch file: ") + std::strerror(errno));
    }
    ~Scratch() { std::fclose(fp_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void write(uint64_t offset, const uint8_t* data, size_t n) {
        if (seekTo(fp_, offset) != 0 || std::fwrite(data, 1, n, fp_) != n)
            throw fileError(file_, std::string("cannot write the scratch file: ") + std::strerror(errno));
    }
    void read(uint64_t offset, uint8_t* data, size_t n) {
        if (std::fflush(fp_) != 0 || seekTo(fp_, offset) != 0 || std::fread(data, 1, n, fp_) != n)
            throw fileError(file_, std::string("cannot read the scratch file back: ") + std::strerror(errno));
    }

private:
    std::FILE* fp_;
    std::string file_;
};

// Plane p's strip j (columns j*S .. j*S + s - 1, s = its width) lies at
// p*W*H + j*S*H, its rows s bytes apart, so reading a strip back is one
// sequential read.
void streamTranspose(const BandPlan& plan, RowReader& reader, const OperationRequest& q, const Geometry& g,
                     RowWriter& writer, const BandOptions& o, const std::string& file) {
    const ImageInfo& in = reader.info();
    const Layout layout = layoutOf(plan, in);
    const int planes = layout.planes;
    const int64_t pel = layout.pel;
    const int64_t w = in.width, h = in.height;
    const int64_t budget = std::max<int64_t>(o.bandBytes, 1);
    const int64_t stripWidth = std::min(w, std::max<int64_t>(1, budget / (h * planes * pel)));
    const int64_t bandRows = std::min(h, std::max<int64_t>(1, budget / (w * planes * pel)));
    const uint64_t planeBytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * static_cast<uint64_t>(pel);
    Scratch scratch(o.openScratch ? o.openScratch() : std::tmpfile(), file);

    {
        RowFeed feed(reader, 0, 1, budget);
        PlaneBand band(planes, w * pel, bandRows);
        std::vector<uint8_t> packed;
        for (int64_t y0 = 0; y0 < h; y0 += bandRows) {
            const int64_t rows = std::min(bandRows, h - y0);
            for (int64_t r = 0; r < rows; ++r) feed.fetch(y0 + r, band, r);
            for (int p = 0; p < planes; ++p) {
                for (int64_t x0 = 0; x0 < w; x0 += stripWidth) {
                    const int64_t s = std::min(stripWidth, w - x0);
                    const uint64_t at = static_cast<uint64_t>(p) * planeBytes +
                                        static_cast<uint64_t>((x0 * h + y0 * s) * pel);
                    if (s == w) {
                        scratch.write(at, band.row(p, 0), static_cast<size_t>(rows * w * pel));
                        continue;
                    }
                    packed.resize(static_cast<size_t>(rows * s * pel));
                    for (int64_t r = 0; r < rows; ++r)
                        std::memcpy(packed.data() + r * s * pel, band.row(p, r) + x0 * pel,
                                    static_cast<size_t>(s * pel));
                    scratch.write(at, packed.data(), packed.size());
                }
            }
            if (o.progress) o.progress(0.5 * static_cast<double>(y0 + rows) / static_cast<double>(h));
        }
        feed.drain();
    }

    PlaneBand destination(planes, h * pel, stripWidth);
    std::vector<uint8_t> tile, rowBuffer;
    for (int64_t x0 = 0; x0 < w; x0 += stripWidth) {
        const int64_t s = std::min(stripWidth, w - x0);
        const int64_t tileRows = std::min(h, std::max<int64_t>(1, budget / (s * pel)));
        tile.resize(static_cast<size_t>(tileRows * s * pel));
        for (int p = 0; p < planes; ++p) {
            for (int64_t y0 = 0; y0 < h; y0 += tileRows) {
                const int64_t rows = std::min(tileRows, h - y0);
                scratch.read(static_cast<uint64_t>(p) * planeBytes + static_cast<uint64_t>((x0 * h + y0 * s) * pel),
                             tile.data(), static_cast<size_t>(rows * s * pel));
                PlaneImage src(tile.data(), layout.pel, s, rows, q.offsetX + x0, q.offsetY + y0, file);
                PlaneImage dst(destination.row(p, 0), layout.pel, h, s, g.offsetX, g.offsetY + x0, file);
                plan.runWindow(src.window(), dst.window(), layout.channels, false, 0, 0, o.threads, file);
            }
        }
        writeBand(destination, s, h * planes * pel, writer, rowBuffer);
        if (o.progress) o.progress(0.5 + 0.5 * static_cast<double>(x0 + s) / static_cast<double>(w));
    }
}

}  // namespace

Geometry planGeometry(const ImageInfo& in, const OperationRequest& q, const std::string& file) {
    const BandPlan& plan = planOf(q.operation);
    if (in.sampleBytes == 2 && plan.eightBitOnly)
        throw fileError(file, std::string("16-bit image: ") + plan.name +
                                  " works on 8-bit images only (expand, transpose and sample handle 16-bit ones too)");
    Geometry g;
    g.imageFromClient = plan.imageFromClient(q.a, q.b);
    if (!plan.query) {
        if (int64_t{q.offsetX} + in.width - 1 > INT32_MAX || int64_t{q.offsetY} + in.height - 1 > INT32_MAX)
            throw fileError(file, std::string(plan.windowName) + " would fail: the image at offset " +
                                      std::to_string(q.offsetX) + "," + std::to_string(q.offsetY) +
                                      " reaches beyond 32-bit coordinates");
        g.width = in.height;
        g.height = in.width;
        g.offsetX = q.offsetY;
        g.offsetY = q.offsetX;
    } else {
        // The query answers from the source's geometry alone; its pixels are
        // never read, so one byte stands in for them.
        static uint8_t standIn = 0;
        qimg_image source{}, destination{};
        check(qimg_image_construct(&source), "qimg_image_construct", file);
        check(qimg_image_construct(&destination), "qimg_image_construct", file);
        int32_t status = qimg_image_assignExternal(&source, 1, in.width, in.height, in.width, &standIn);
        source.offsetX = q.offsetX;
        source.offsetY = q.offsetY;
        qstd_rect32 rect{};
        const char* function = "qimg_image_assignExternal";
        if (status >= 0) {
            function = plan.queryName;
            status = plan.query(&source, &destination, q.a, q.b, &rect);
        }
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
        check(status, function, file);
        if (rect.width <= 0 || rect.height <= 0)
            throw fileError(file, "the result is empty (" + std::to_string(std::max(rect.width, 0)) + "x" +
                                      std::to_string(std::max(rect.height, 0)) + "): no whole " + std::to_string(q.a) +
                                      "x" + std::to_string(q.b) + " block lies in the image");
        g.width = rect.width;
        g.height = rect.height;
        g.offsetX = rect.x;
        g.offsetY = rect.y;
    }
    const std::string refused = imageio::checkRowShape(g.width, g.height, in.channels, in.sampleBytes);
    if (!refused.empty()) throw fileError(file, "the result would be too large: " + refused);
    return g;
}

void streamOperation(RowReader& reader, const OperationRequest& request, const Geometry& geometry, RowWriter& writer,
                     const BandOptions& options, const std::string& file) {
    const BandPlan& plan = planOf(request.operation);
    if (plan.bandSize)
        streamRows(plan, reader, request, geometry, writer, options, file);
    else
        streamTranspose(plan, reader, request, geometry, writer, options, file);
}

}  // namespace cli
