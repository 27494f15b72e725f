// Band streaming: plane bands, the row feed, and one loop per kind of
// operation.
#include "bands.h"

#include <zempelc/zempelc.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "status.h"

namespace cli {

namespace {

// Only negative statuses are failures; zero and positive ones pass.
void check(int32_t status, const char* function, const std::string& file) {
    if (status < 0) throw fileError(file, std::string(function) + " failed: " + describeStatus(status));
}

// The window-level calls on `threads` threads: the single-threaded exports
// for 1, zempelc_threads' otherwise; a failure names the function called.
void expandWindow(qimg_window* s, qimg_window* d, int32_t a, int32_t b, int32_t threads, const std::string& file) {
    if (threads == 1) return check(qip_pelExpandWindow8(s, d, a, b), "qip_pelExpandWindow8", file);
    check(qipt_pelExpandWindow8(s, d, a, b, threads), "qipt_pelExpandWindow8", file);
}

void averageWindow(qimg_window* s, qimg_window* d, int32_t a, int32_t b, int32_t threads, const std::string& file) {
    if (threads == 1) return check(qip_pelSpatialAvgWindow8(s, d, a, b), "qip_pelSpatialAvgWindow8", file);
    check(qipt_pelSpatialAvgWindow8(s, d, a, b, threads), "qipt_pelSpatialAvgWindow8", file);
}

void sampleWindow(qimg_window* s, qimg_window* d, int32_t a, int32_t b, int32_t threads, const std::string& file) {
    if (threads == 1) return check(qip_pelSampleWindow8(s, d, a, b), "qip_pelSampleWindow8", file);
    check(qipt_pelSampleWindow8(s, d, a, b, threads), "qipt_pelSampleWindow8", file);
}

void transposeWindow(qimg_window* s, qimg_window* d, int32_t threads, const std::string& file) {
    if (threads == 1) return check(qip_pelTransposeWindow8(s, d), "qip_pelTransposeWindow8", file);
    check(qipt_pelTransposeWindow8(s, d, threads), "qipt_pelTransposeWindow8", file);
}

// An image record over a plane's rows, bound and released with the object.
class PlaneImage {
public:
    // The image borrows `data`, with rows exactly `width` bytes apart, so the buffer must outlive
    // this object. The offsets give the rows their place in the full image's coordinates, which
    // lets a band or tile be processed as a part of the whole.
    PlaneImage(uint8_t* data, int64_t width, int64_t height, int64_t x, int64_t y, const std::string& file) {
        check(qimg_image_construct(&image_), "qimg_image_construct", file);
        const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        check(qimg_image_assignExternal(&image_, 1, w, h, w, data), "qimg_image_assignExternal", file);
        image_.offsetX = static_cast<int32_t>(x);
        image_.offsetY = static_cast<int32_t>(y);
        check(qimg_window_init(&window_, &image_), "qimg_window_init", file);
    }
    // Releases the image record; the plane's bytes belong to the caller.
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
        // memmove, because the kept rows may overlap the place they move to. Rows after the kept
        // ones hold stale bytes until they are filled again.
        for (int p = 0; p < planes_; ++p) std::memmove(row(p, 0), row(p, from), static_cast<size_t>(count) * width_);
    }
    // One interleaved row into row r of every plane, and back.
    void split(const uint8_t* in, int64_t r) {
        if (planes_ == 1) {
            std::memcpy(row(0, r), in, width_);
            return;
        }
        // Byte p of every pixel goes to plane p. For a 16-bit RGB image that makes six planes, the
        // two bytes of each sample apart.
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
    // The budget limits the chunk to between 1 and 64 rows: 1000-byte rows and a budget of 10000
    // give 10. A row larger than the budget is still read whole.
    RowFeed(RowReader& reader, int64_t base, int64_t step, int64_t budget)
        : reader_(reader), base_(base), step_(step), rowBytes_(static_cast<size_t>(reader.info().rowBytes())) {
        reader.checkAvailable();  // before any row's memory
        chunkRows_ = std::max<int64_t>(1, std::min<int64_t>(64, budget / static_cast<int64_t>(rowBytes_)));
        chunk_.resize(rowBytes_ * static_cast<size_t>(chunkRows_));
    }
    // Calls must come with k not decreasing, since the reader only moves forward and a row before
    // the current chunk is gone. One call may read several chunks when the step passes over them.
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
        // Advances past the old chunk before sizing the new one, so the last chunk is cut to the
        // rows that are left.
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

// One plane per byte of a pixel. Expand, sample and transpose only move or repeat pixels, so the
// bytes of a 16-bit sample can be handled apart and joined again; average does arithmetic on them,
// so planGeometry refuses it for 16 bits.
int planesOf(const ImageInfo& in) { return in.channels * in.sampleBytes; }

// Interleaves a band's destination rows and writes them.
void writeBand(PlaneBand& band, int64_t rows, int64_t rowBytes, RowWriter& writer, std::vector<uint8_t>& buffer) {
    buffer.resize(static_cast<size_t>(rowBytes));
    for (int64_t r = 0; r < rows; ++r) {
        band.join(r, buffer.data());
        writer.writeRows(buffer.data(), 1);
    }
}

// Makes the result in bands of m destination rows. For each band it works out the source rows [i0,
// i1), keeps those already held, fetches the others, runs the operation plane by plane and writes
// the rows. The budget sets the band size but never takes it below one destination row.
void streamRows(RowReader& reader, const OperationRequest& q, const Geometry& g, RowWriter& writer,
                const BandOptions& o, const std::string& file) {
    const ImageInfo& in = reader.info();
    const int planes = planesOf(in);
    const int64_t w = in.width, h = in.height, wd = g.width, hd = g.height;
    const int64_t a = q.a, b = q.b;
    const int64_t sourceRow = w * planes, destRow = wd * planes;
    const int64_t budget = std::max<int64_t>(o.bandBytes, 1);

    int64_t m = 1;         // destination rows per band
    int64_t capacity = 1;  // source rows a band may need
    int64_t base = 0, step = 1;
    switch (q.operation) {
        case Operation::Expand:
            // A band of whole blocks, so no source row is shared between bands. With source rows
            // of 300 bytes, destination rows of 600, b = 2 and a budget of 15000, each block costs
            // 1500 bytes, so m = 2 * 10 = 20.
            if (b * destRow <= budget) {
                m = b * std::max<int64_t>(1, budget / (b * destRow + sourceRow));
            } else {
                // Not even one block of b rows fits, so a block is spread over several bands and
                // its source row is used again by the next one.
                m = std::max<int64_t>(1, budget / destRow);
            }
            m = std::min(m, hd);
            // The 2 allows for a band that begins and ends inside blocks: with b = 3 and m = 2,
            // destination rows 2 and 3 need source rows 0 and 1, and (2 - 1) / 3 + 2 = 2.
            capacity = std::min(h, (m - 1) / b + 2);
            break;
        case Operation::Average:
            // One averaged row needs all b source rows together, whatever the budget, so this case
            // has a fixed limit of its own.
            if (b * sourceRow > kMaxBandBytes)
                throw fileError(file, "average " + std::to_string(a) + " " + std::to_string(b) + " needs " +
                                          std::to_string(b) + " rows of " + std::to_string(sourceRow) +
                                          " bytes at once, beyond the limit of " + kMaxBandText);
            m = std::min(hd, std::max<int64_t>(1, budget / (b * sourceRow + destRow)));
            capacity = m * b;
            break;
        case Operation::Sample:
            m = std::min(hd, std::max<int64_t>(1, budget / (sourceRow + destRow)));
            capacity = m;
            // The representative row of destination row v, from the image's
            // first row.
            base = int64_t{g.offsetY} * b + (b - 1) / 2 - q.offsetY;
            step = b;
            break;
        case Operation::Transpose: break;
    }

    RowFeed feed(reader, base, step, budget);
    PlaneBand source(planes, w, capacity), destination(planes, wd, m);
    std::vector<uint8_t> rowBuffer;
    int64_t have0 = 0, have1 = 0;  // logical source rows held, from band row 0
    for (int64_t j0 = 0; j0 < hd; j0 += m) {
        const int64_t j1 = std::min(hd, j0 + m);
        int64_t i0 = 0, i1 = 0, sourceY = 0;
        switch (q.operation) {
            case Operation::Expand:
                i0 = j0 / b;
                // The last destination row decides the end: rows 4 to 5 with b = 3 give i0 = 1 and
                // i1 = 5 / 3 + 1 = 2, one source row.
                i1 = (j1 - 1) / b + 1;
                sourceY = q.offsetY + i0;
                break;
            case Operation::Average:
                // Blocks are aligned to coordinate 0, not to the image's first row. With b = 4,
                // q.offsetY = 3 and g.offsetY = 1, the first block is rows 4 to 7, so i0 = 1 and
                // i1 = 5, and the image's row 0 is passed over.
                i0 = (g.offsetY + j0) * b - q.offsetY;
                i1 = (g.offsetY + j1) * b - q.offsetY;
                sourceY = q.offsetY + i0;
                break;
            default:  // Sample: logical row k is the one destination row k takes
                // The feed has already picked one row per destination row, so source and
                // destination rows match one to one and share the same y coordinate.
                i0 = j0;
                i1 = j1;
                sourceY = g.offsetY + i0;
                break;
        }
        // Nothing held is needed any more, so the band restarts at i0. Otherwise the rows still
        // needed move to the top, as PlaneImage below takes its first row from band row 0.
        if (i0 >= have1) {
            have0 = have1 = i0;
        } else if (i0 > have0) {
            // In an expansion with b = 3 and m = 2, the second band holds source rows 0 and 1; the
            // third needs only row 1, which moves to the top and nothing is fetched.
            source.keep(i0 - have0, have1 - i0);
            have0 = i0;
        }
        for (; have1 < i1; ++have1) feed.fetch(have1, source, have1 - have0);
        for (int p = 0; p < planes; ++p) {
            PlaneImage s(source.row(p, 0), w, i1 - i0, q.offsetX, sourceY, file);
            PlaneImage d(destination.row(p, 0), wd, j1 - j0, g.offsetX, g.offsetY + j0, file);
            switch (q.operation) {
                case Operation::Expand: expandWindow(s.window(), d.window(), q.a, q.b, o.threads, file); break;
                case Operation::Average: averageWindow(s.window(), d.window(), q.a, q.b, o.threads, file); break;
                // The vertical factor is 1 because the feed has done the vertical sampling;
                // passing b would sample the rows twice.
                default: sampleWindow(s.window(), d.window(), q.a, 1, o.threads, file); break;
            }
        }
        writeBand(destination, j1 - j0, destRow, writer, rowBuffer);
        if (o.progress) o.progress(static_cast<double>(feed.rowsRead()) / static_cast<double>(h));
    }
    // Rows below the last one used, such as an incomplete block at the bottom, are still read, so
    // damage there is reported too.
    feed.drain();
}

#ifdef _WIN32
// Plain fseek takes a long, which has 32 bits on Windows and could not reach beyond 2 GiB.
int seekTo(std::FILE* fp, uint64_t offset) { return _fseeki64(fp, static_cast<__int64>(offset), SEEK_SET); }
#else
int seekTo(std::FILE* fp, uint64_t offset) { return fseeko(fp, static_cast<off_t>(offset), SEEK_SET); }
#endif

// Owns the stream and closes it at the end, which also deletes a file made by tmpfile().
class Scratch {
public:
    Scratch(std::FILE* fp, const std::string& file) : fp_(fp), file_(file) {
        // A throw here leaves the destructor unrun, so a null stream is never closed.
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
        // The flush puts out buffered writes first, so one that fails only then is noticed here. A
        // stream must also be flushed or repositioned between writing and reading.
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
void streamTranspose(RowReader& reader, const OperationRequest& q, const Geometry& g, RowWriter& writer,
                     const BandOptions& o, const std::string& file) {
    // Works in two passes because a destination row is a source column and so needs every source
    // row. The first pass cuts each band of rows into column strips in the scratch file; the
    // second reads one strip at a time and transposes it into finished destination rows.
    const ImageInfo& in = reader.info();
    const int planes = planesOf(in);
    const int64_t w = in.width, h = in.height;
    const int64_t budget = std::max<int64_t>(o.bandBytes, 1);
    // A strip of all planes at full height fits the budget, since it becomes one band of
    // destination rows. With h = 1000, 3 planes and a budget of 300000 it is 100 columns wide; at
    // least one column is taken.
    const int64_t stripWidth = std::min(w, std::max<int64_t>(1, budget / (h * planes)));
    const int64_t bandRows = std::min(h, std::max<int64_t>(1, budget / (w * planes)));
    const uint64_t planeBytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    Scratch scratch(o.openScratch ? o.openScratch() : std::tmpfile(), file);

    {
        RowFeed feed(reader, 0, 1, budget);
        PlaneBand band(planes, w, bandRows);
        std::vector<uint8_t> packed;
        for (int64_t y0 = 0; y0 < h; y0 += bandRows) {
            const int64_t rows = std::min(bandRows, h - y0);
            for (int64_t r = 0; r < rows; ++r) feed.fetch(y0 + r, band, r);
            for (int p = 0; p < planes; ++p) {
                for (int64_t x0 = 0; x0 < w; x0 += stripWidth) {
                    const int64_t s = std::min(stripWidth, w - x0);
                    // With w = 10, h = 4 and strips of 4 columns, the last strip starts at x0 = 8
                    // and has s = 2, so its row 2 lies at 8 * 4 + 2 * 2 = 36 in its plane. The
                    // strips before it are full height, hence x0 * h.
                    const uint64_t at = static_cast<uint64_t>(p) * planeBytes + static_cast<uint64_t>(x0 * h + y0 * s);
                    // One strip holds the whole width, so the band's rows are already laid out as
                    // the file wants them.
                    if (s == w) {
                        scratch.write(at, band.row(p, 0), static_cast<size_t>(rows * w));
                        continue;
                    }
                    // Rows of the band are w bytes apart but those of the strip s, so the strip's
                    // part of each row is packed together and written in one piece.
                    packed.resize(static_cast<size_t>(rows * s));
                    for (int64_t r = 0; r < rows; ++r)
                        std::memcpy(packed.data() + r * s, band.row(p, r) + x0, static_cast<size_t>(s));
                    scratch.write(at, packed.data(), packed.size());
                }
            }
            if (o.progress) o.progress(0.5 * static_cast<double>(y0 + rows) / static_cast<double>(h));
        }
        feed.drain();
    }

    // The feed and the first pass's band are gone by now, so their memory does not add to this
    // one's.
    PlaneBand destination(planes, h, stripWidth);
    std::vector<uint8_t> tile, rowBuffer;
    for (int64_t x0 = 0; x0 < w; x0 += stripWidth) {
        const int64_t s = std::min(stripWidth, w - x0);
        // A strip is read back in tiles of as many rows as the budget holds, at least one. The
        // division uses this strip's own width, as the last may be narrower.
        const int64_t tileRows = std::min(h, std::max<int64_t>(1, budget / s));
        tile.resize(static_cast<size_t>(tileRows * s));
        for (int p = 0; p < planes; ++p) {
            for (int64_t y0 = 0; y0 < h; y0 += tileRows) {
                const int64_t rows = std::min(tileRows, h - y0);
                scratch.read(static_cast<uint64_t>(p) * planeBytes + static_cast<uint64_t>(x0 * h + y0 * s),
                             tile.data(), static_cast<size_t>(rows * s));
                // `dst` spans the whole band for every tile, and the tile's offsets decide which
                // columns it fills: source rows from y0 on become destination columns from y0 on.
                // Together the tiles cover all h columns before the band is written.
                PlaneImage src(tile.data(), s, rows, q.offsetX + x0, q.offsetY + y0, file);
                PlaneImage dst(destination.row(p, 0), h, s, g.offsetX, g.offsetY + x0, file);
                transposeWindow(src.window(), dst.window(), o.threads, file);
            }
        }
        writeBand(destination, s, h * planes, writer, rowBuffer);
        // The first pass reports the first half of the progress and this one the second.
        if (o.progress) o.progress(0.5 + 0.5 * static_cast<double>(x0 + s) / static_cast<double>(w));
    }
}

void checked(int32_t status, const char* function, const std::string& file) { check(status, function, file); }

}  // namespace

Geometry planGeometry(const ImageInfo& in, const OperationRequest& q, const std::string& file) {
    if (in.sampleBytes == 2 && q.operation == Operation::Average)
        throw fileError(file,
                        "16-bit image: average works on 8-bit images only (expand, transpose and sample "
                        "handle 16-bit ones too)");
    Geometry g;
    const double ia = 1.0 / q.a, ib = 1.0 / q.b;
    switch (q.operation) {
        case Operation::Transpose: {
            // The last column and row must have 32-bit coordinates. The sum is made in 64 bits so
            // that it cannot overflow while being tested.
            if (int64_t{q.offsetX} + in.width - 1 > INT32_MAX || int64_t{q.offsetY} + in.height - 1 > INT32_MAX)
                throw fileError(file, "qip_pelTransposeWindow8 would fail: the image at offset " +
                                          std::to_string(q.offsetX) + "," + std::to_string(q.offsetY) +
                                          " reaches beyond 32-bit coordinates");
            g.width = in.height;
            g.height = in.width;
            g.offsetX = q.offsetY;
            g.offsetY = q.offsetX;
            g.imageFromClient = qmath_xformLinear{0, 1, 1, 0, 0, 0};
            const std::string refused = checkRowShape(g.width, g.height, in.channels, in.sampleBytes);
            if (!refused.empty()) throw fileError(file, "the result would be too large: " + refused);
            return g;
        }
        case Operation::Expand: g.imageFromClient = qmath_xformLinear{double(q.a), 0, 0, double(q.b), 0, 0}; break;
        case Operation::Sample:
            // Only even factors add a shift: a factor of 4 gives scale 0.25 and shift 0.5 * 0.25 =
            // 0.125, a factor of 3 scale 1/3 and no shift.
            g.imageFromClient = qmath_xformLinear{
                ia, 0, 0, ib, q.a % 2 == 0 ? 0.5 * ia : 0.0, q.b % 2 == 0 ? 0.5 * ib : 0.0};
            break;
        case Operation::Average: g.imageFromClient = qmath_xformLinear{ia, 0, 0, ib, 0.5 * ia, 0.5 * ib}; break;
    }
    // The query answers from the source's geometry alone; its pixels are
    // never read, so one byte stands in for them.
    static uint8_t standIn = 0;
    qimg_image source{}, destination{};
    checked(qimg_image_construct(&source), "qimg_image_construct", file);
    checked(qimg_image_construct(&destination), "qimg_image_construct", file);
    int32_t status = qimg_image_assignExternal(&source, 1, in.width, in.height, in.width, &standIn);
    source.offsetX = q.offsetX;
    source.offsetY = q.offsetY;
    qstd_rect32 rect{};
    // Follows the call that last set `status`, so the message below names the one that failed.
    const char* function = "qimg_image_assignExternal";
    if (status >= 0) {
        switch (q.operation) {
            case Operation::Expand:
                function = "qip_pelExpand_getOneSourceDestRect";
                status = qip_pelExpand_getOneSourceDestRect(&source, &destination, q.a, q.b, &rect);
                break;
            case Operation::Sample:
                function = "qip_pelSample_getOneSourceDestRect";
                status = qip_pelSample_getOneSourceDestRect(&source, &destination, q.a, q.b, &rect);
                break;
            default:
                function = "qip_pelSpatialAvg_getOneSourceDestRect";
                status = qip_pelSpatialAvg_getOneSourceDestRect(&source, &destination, q.a, q.b, &rect);
                break;
        }
    }
    // Both images are released before the status is looked at, because checked() throws and would
    // leave them behind.
    qimg_image_destruct(&destination);
    qimg_image_destruct(&source);
    checked(status, function, file);
    // The library can succeed with an empty rectangle, for instance when the image is smaller than
    // one block. Negative sizes are shown as 0.
    if (rect.width <= 0 || rect.height <= 0)
        throw fileError(file, "the result is empty (" + std::to_string(std::max(rect.width, 0)) + "x" +
                                  std::to_string(std::max(rect.height, 0)) + "): no whole " + std::to_string(q.a) +
                                  "x" + std::to_string(q.b) + " block lies in the image");
    g.width = rect.width;
    g.height = rect.height;
    g.offsetX = rect.x;
    g.offsetY = rect.y;
    const std::string refused = checkRowShape(g.width, g.height, in.channels, in.sampleBytes);
    if (!refused.empty()) throw fileError(file, "the result would be too large: " + refused);
    return g;
}

namespace {

// Pixels per unit divided (or multiplied) by a factor, rounded; false when
// the result is not a valid pHYs value.
bool scaleDensity(uint32_t* v, int64_t multiply, int64_t divide) {
    // Adding half the divisor rounds to nearest: 2835 divided by 2 is (2835 + 1) / 2 = 1418. A
    // density of 1 divided by 3 gives 0 and is refused, and `*v` then keeps its value.
    const int64_t scaled = (int64_t{*v} * multiply + divide / 2) / divide;
    if (scaled < 1 || scaled > 0x7FFFFFFF) return false;
    *v = static_cast<uint32_t>(scaled);
    return true;
}

}  // namespace

// Samples take whole bytes unless both files are PNG; only then are the source's depth, palette
// and metadata carried over, adjusted to what the operation did.
OutputShape outputShapeFor(const ImageInfo& in, const OperationRequest& q, const Geometry& g, FileFormat format) {
    OutputShape s;
    s.width = g.width;
    s.height = g.height;
    s.channels = in.channels;
    s.sampleBytes = in.sampleBytes;
    s.maxval = in.maxval;
    s.bitDepth = 8 * in.sampleBytes;
    if (format != FileFormat::Png || in.format != FileFormat::Png) return s;
    s.palette = in.palette;
    // Palette indices, and grey still in its own small range, keep the source's depth: 4-bit grey
    // with maxval 15 is written as 4 bits again, not 8.
    if (in.palette || (in.bitDepth < 8 && in.channels == 1 && in.maxval < 255)) s.bitDepth = in.bitDepth;
    PngMetadata m = in.metadata;
    // PNG's colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. A difference from
    // the source's type shows that the reader changed the pixels' form.
    const int outType = s.palette ? 3 : (s.channels == 1 ? 0 : s.channels == 2 ? 4 : s.channels == 3 ? 2 : 6);
    if (outType != in.colourType || s.bitDepth != in.bitDepth) {
        // Rows were expanded: transparency became alpha, and significant
        // bits no longer describe the samples.
        m.hasSbit = false;
        m.paletteAlpha.clear();
        m.hasTransparentColour = false;
    }
    if (!s.palette) m.palette.clear();
    bool keepDensity = m.hasPhys;
    switch (q.operation) {
        case Operation::Expand:
            // Enlarging puts more pixels in the same length, so the density grows with the factor
            // and the printed size stays the same. If either axis leaves the valid range both are
            // dropped, since one alone would distort the shape.
            keepDensity = keepDensity && scaleDensity(&m.physX, q.a, 1) && scaleDensity(&m.physY, q.b, 1);
            break;
        case Operation::Transpose: std::swap(m.physX, m.physY); break;
        case Operation::Sample:
        case Operation::Average:
            // The reverse of expansion: 300 pixels per unit reduced by 3 become 100.
            keepDensity = keepDensity && scaleDensity(&m.physX, 1, q.a) && scaleDensity(&m.physY, 1, q.b);
            break;
    }
    m.hasPhys = keepDensity;
    s.metadata = std::move(m);
    return s;
}

void streamOperation(RowReader& reader, const OperationRequest& request, const Geometry& geometry, RowWriter& writer,
                     const BandOptions& options, const std::string& file) {
    // Transpose goes its own way because the row loop needs only a few neighbouring source rows
    // per band, while a transposed row draws on all of them.
    if (request.operation == Operation::Transpose)
        streamTranspose(reader, request, geometry, writer, options, file);
    else
        streamRows(reader, request, geometry, writer, options, file);
}

}  // namespace cli
