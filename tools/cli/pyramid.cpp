// Tile pyramids through the library's Spatial-average window call.
#include "pyramid.h"

#include <zempelc/zempelc.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#ifdef _WIN32
#  include <direct.h>
#endif

#include "imageio/formats.h"
#include "imageio/pngio.h"
#include "imageio/jpegio.h"
#include "imageio/webpio.h"
#include "status.h"

namespace cli {

using imageio::Error;
using imageio::fileError;

namespace {

// Halves toward minus infinity, where plain division would round toward zero: -3 gives -2 and -1
// gives -1. Negative offsets thus keep the same pairing of even and odd columns as positive ones.
int64_t floorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The level one 2 x 2 averaging step makes of `level`: pixel u covers
// image columns 2u and 2u + 1, whichever of them the level has.
PyramidLevel halve(const PyramidLevel& level) {
    PyramidLevel next;
    const int64_t x = floorHalf(level.x), y = floorHalf(level.y);
    next.x = static_cast<int32_t>(x);
    next.y = static_cast<int32_t>(y);
    // The last covered pixel is halved too and the width is the span between both ends, so a lone
    // edge column still gets a pixel. With x = 3 and width 4, columns 3 to 6 become pixels 1 to 3,
    // a width of 3; plain halving would give 2.
    next.width = static_cast<int32_t>(floorHalf(int64_t{level.x} + level.width - 1) - x + 1);
    next.height = static_cast<int32_t>(floorHalf(int64_t{level.y} + level.height - 1) - y + 1);
    return next;
}

void makeDirectory(const std::string& path) {
#ifdef _WIN32
    const int made = _mkdir(path.c_str());
#else
    const int made = mkdir(path.c_str(), 0777);
#endif
    // An existing folder is accepted, so a pyramid can be written into a folder made before. Only
    // the last path component is created, so parents must come first.
    if (made != 0 && errno != EEXIST)
        throw fileError(path, std::string("cannot create the folder: ") + std::strerror(errno));
}

// One window call on `threads` threads: `count` blocks of a x b source
// pixels (source rows `stride` bytes apart) averaged into `count`
// destination pixels.
void averageBlocks(const uint8_t* source, int32_t stride, int32_t a, int32_t b, int32_t count, uint8_t* destination,
                   int32_t threads) {
    qimg_image from, to;
    qimg_image_construct(&from);
    qimg_image_construct(&to);
    qimg_window sw, dw;
    // Both images are single-channel views of the caller's memory, so nothing is copied. The cast
    // is needed because assignExternal takes a writable pointer; this image serves only as the
    // source.
    int32_t status = qimg_image_assignExternal(&from, 1, a * count, b, stride, const_cast<uint8_t*>(source));
    if (status >= 0) status = qimg_image_assignExternal(&to, 1, count, 1, count, destination);
    if (status >= 0) status = qimg_window_init(&sw, &from);
    if (status >= 0) status = qimg_window_init(&dw, &to);
    // One thread takes the plain call. Any other count, 0 included, goes to the threaded call as
    // it stands.
    const char* function = threads == 1 ? "qip_pelSpatialAvgWindow8" : "qipt_pelSpatialAvgWindow8";
    if (status >= 0)
        status = threads == 1 ? qip_pelSpatialAvgWindow8(&sw, &dw, a, b)
                              : qipt_pelSpatialAvgWindow8(&sw, &dw, a, b, threads);
    // Both records are released before the status is tested, so a failure does not leak them.
    qimg_image_destruct(&from);
    qimg_image_destruct(&to);
    if (status < 0) throw Error(std::string(function) + " failed: " + describeStatus(status));
}

// One tile through the format's row writer, removed again when it fails.
void writeRowsTile(imageio::FileFormat format, const std::string& path, const uint8_t* pixels, int32_t width,
                   int32_t height, int channels, const PyramidOptions& options) {
    // Cleared so that a failed open does not report an older error.
    errno = 0;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) throw fileError(path, std::string("cannot create: ") + std::strerror(errno));
    try {
        imageio::OutputShape shape;
        shape.width = width;
        shape.height = height;
        shape.channels = channels;
        shape.compression = options.compression;
        shape.filter = options.filter;
        shape.quality = options.quality;
        // The writer lives inside the try block, so it is destroyed before the file it writes to
        // is closed, on success and on failure alike.
        const std::unique_ptr<imageio::RowWriter> writer = imageio::openRowWriter(fp, format, shape, path);
        writer->writeRows(pixels, height);
        writer->finish({});
    } catch (...) {
        // The file is closed before it is removed, because Windows refuses to delete an open file.
        std::fclose(fp);
        std::remove(path.c_str());
        throw;
    }
    // Buffered data may reach the disk only here, so a full disk can first show up as a failed
    // close. The incomplete tile is then removed too.
    if (std::fclose(fp) != 0) {
        std::remove(path.c_str());
        throw fileError(path, "write error");
    }
}

void writePngTile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int channels,
                  const PyramidOptions& options) {
    writeRowsTile(imageio::FileFormat::Png, path, pixels, width, height, channels, options);
}

void writeJpegTile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int channels,
                   const PyramidOptions& options) {
    writeRowsTile(imageio::FileFormat::Jpeg, path, pixels, width, height, channels, options);
}

// WebP is written as a whole image rather than through the row writer. Only `quality` and
// `lossless` matter here; the compression and filter options are not used.
void writeWebpTile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int channels,
                   const PyramidOptions& options) {
    imageio::WebpSettings settings;
    settings.quality = options.quality;
    settings.lossless = options.lossless;
    imageio::writeWebpFile(path, pixels, width, height, channels, settings);
}

// One entry a tile format: its name in --tile-format, the tiles' extension
// (also the Deep Zoom descriptor's Format), whether the build has it, and
// the writer of one tile from interleaved 8-bit samples.
struct TileEncoder {
    TileFormat format;
    const char* name;
    const char* extension;
    bool (*built)();
    const char* missing;  // what a build without it says
    void (*write)(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height, int channels,
                  const PyramidOptions& options);
};

// The order matters twice: the first entry is encoderOf's fallback, and the error text of
// tileFormatNamed lists the names in this order. A new format needs an entry here and a writer
// with the common signature.
const TileEncoder kTileEncoders[] = {
    {TileFormat::Png, "png", "png", imageio::pngSupported, "PNG support was not built in", writePngTile},
    {TileFormat::Webp, "webp", "webp", imageio::webpSupported, "WebP support was not built in", writeWebpTile},
    {TileFormat::Jpeg, "jpeg", "jpg", imageio::jpegSupported, "JPEG support was not built in", writeJpegTile},
};

const TileEncoder& encoderOf(TileFormat format) {
    for (const TileEncoder& e : kTileEncoders)
        if (e.format == format) return e;
    return kTileEncoders[0];
}

}  // namespace

// A known format that the build lacks gives a plain Error, an unknown name a usage error. The list
// of names grows as the loop passes entries, so it is complete only when none matched.
TileFormat tileFormatNamed(const std::string& name) {
    std::string names;  // "a, b or c"
    const size_t count = sizeof kTileEncoders / sizeof kTileEncoders[0];
    for (size_t i = 0; i < count; ++i) {
        const TileEncoder& e = kTileEncoders[i];
        if (name == e.name) {
            if (!e.built()) throw Error(std::string("pyramid: --tile-format ") + e.name + ": " + e.missing);
            return e.format;
        }
        // The separator depends on the position: nothing before the first name, " or " before the
        // last and a comma otherwise, which gives "png, webp or jpeg".
        names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + e.name;
    }
    throw imageio::usageError("pyramid: bad --tile-format '" + name + "': must be " + names);
}

TileFormat defaultTileFormat(int channels) {
    // Two and four channels carry alpha, which JPEG cannot store, so they get PNG. Grey and RGB
    // get PNG as well when JPEG is not built in.
    return (channels == 1 || channels == 3) && imageio::jpegSupported() ? TileFormat::Jpeg : TileFormat::Png;
}

void checkTileFormat(TileFormat format, int channels) {
    if (format == TileFormat::Jpeg && (channels == 2 || channels == 4))
        throw imageio::usageError("pyramid: JPEG tiles cannot hold an alpha channel (use --tile-format png or webp)");
}

// The first level is the full image and each next one is its half. Deep Zoom goes on down to a
// single pixel, the other layout stops once the level fits one tile. With 256-pixel tiles and no
// offset, 1000x600 gives 3 levels (1000x600, 500x300, 250x150), or 11 for Deep Zoom.
std::vector<PyramidLevel> pyramidLevels(int32_t width, int32_t height, const PyramidOptions& options) {
    std::vector<PyramidLevel> levels{PyramidLevel{options.offsetX, options.offsetY, width, height}};
    auto done = [&](const PyramidLevel& l) {
        if (options.layout == PyramidLayout::DeepZoom) return l.width <= 1 && l.height <= 1;
        return l.width <= options.tileSize && l.height <= options.tileSize;
    };
    // A level of two pixels on either side of image coordinate 0 halves to
    // itself, so a grid an offset moved stops there too.
    while (!done(levels.back())) {
        const PyramidLevel next = halve(levels.back());
        // Columns -1 and 0 halve to -1 and 0 again, so without this test the loop would never end.
        if (next.width == levels.back().width && next.height == levels.back().height) break;
        levels.push_back(next);
    }
    return levels;
}

// Each level keeps the rows its unwritten tiles still need, one plane per
// channel, in a ring whose slots follow the rows' image coordinates: rows
// 2k and 2k + 1, which make one row of the next level, sit side by side.
struct LevelState {
    PyramidLevel geometry;
    // An even count keeps an even row and the odd row after it from being split by the wrap, so
    // averageRow can read both as one block.
    int32_t slots = 0;         // even, at least tile + 2 overlap + 2
    int64_t firstSlotRow = 0;  // image y of slot 0 modulo slots
    // Also the level index of the next row to store, so a row is written with row(c, received)
    // before rowArrived counts it.
    int32_t received = 0;      // rows of the level so far
    int32_t nextTileRow = 0;
    std::vector<uint8_t> ring;  // channels x slots x width

    // The pointer stays good until the row `slots` further on overwrites it. With 6 slots, y = 3
    // and firstSlotRow = 2, level row 0 lies in slot 1 and level row 5, image row 8, wraps to slot
    // 0.
    uint8_t* row(int c, int32_t levelRow) {
        const int64_t y = int64_t{geometry.y} + levelRow;
        const int64_t slot = ((y - firstSlotRow) % slots + slots) % slots;
        return ring.data() + (static_cast<size_t>(c) * static_cast<size_t>(slots) + static_cast<size_t>(slot)) *
                                 static_cast<size_t>(geometry.width);
    }
};

struct PyramidWriter::State {
    std::string directory, name;
    int channels = 1;
    PyramidOptions options;
    std::vector<PyramidLevel> levels;
    std::vector<LevelState> states;
    // One tile row's tiles, encoded together.
    struct Tile {
        std::string path;
        size_t level = 0;
        int32_t column = 0, row = 0;
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    // Reused from batch to batch, so the pixel buffers keep their memory.
    std::vector<Tile> tiles;
    int64_t tilesWritten = 0;
    // Borrowed, not owned: it must outlive the writer. Null means that tiles go to files.
    TileSink* sink = nullptr;  // instead of tile files

    // Level 0 here is the full image, but folders are numbered from the smallest level up, hence
    // top - level. With 3 levels, the PNG tile of column 5, row 2 at full size is "2/5_2.png"
    // under the _files folder for Deep Zoom and "2/5/2.png" otherwise.
    std::string tilePath(size_t level, int32_t column, int32_t row) {
        const size_t top = levels.size() - 1;
        if (options.layout == PyramidLayout::DeepZoom)
            return directory + "/" + name + "_files/" + std::to_string(top - level) + "/" + std::to_string(column) +
                   "_" + std::to_string(row) + "." + encoderOf(options.tileFormat).extension;
        return directory + "/" + std::to_string(top - level) + "/" + std::to_string(column) + "/" +
               std::to_string(row) + "." + encoderOf(options.tileFormat).extension;
    }

    // Parents are made before their children, since makeDirectory creates one component at a time.
    // The names must agree with those tilePath builds, because the tile writers create no folders.
    void makeDirectories() {
        makeDirectory(directory);
        const size_t top = levels.size() - 1;
        if (options.layout == PyramidLayout::DeepZoom) makeDirectory(directory + "/" + name + "_files");
        for (size_t i = 0; i < levels.size(); ++i) {
            const std::string base = options.layout == PyramidLayout::DeepZoom
                                         ? directory + "/" + name + "_files/" + std::to_string(top - i)
                                         : directory + "/" + std::to_string(top - i);
            makeDirectory(base);
            if (options.layout == PyramidLayout::Zxy) {
                // Rounded up, so a partial last column gets its folder: 1000 pixels in tiles of
                // 256 make 4 columns.
                const int64_t columns = (int64_t{levels[i].width} + options.tileSize - 1) / options.tileSize;
                for (int64_t c = 0; c < columns; ++c) makeDirectory(base + "/" + std::to_string(c));
            }
        }
    }

    // The levels and their rings for an image of width x height.
    void init(int32_t width, int32_t height, int channelCount, const PyramidOptions& given);

    // Tile row `t` of level `i` covers rows [t*T - O, (t+1)*T + O) of it.

    void writeTileRow(size_t i, int32_t t) {
        LevelState& s = states[i];
        const int64_t T = options.tileSize, O = options.overlap;
        const int64_t w = s.geometry.width, h = s.geometry.height;
        // The overlap is cut off at the level's edges. With T = 256 and O = 1, tile row 0 covers
        // rows 0 to 256 and tile row 1 covers rows 255 to 512. The ring must still hold these
        // rows, which rowArrived ensures by calling as soon as the last of them is in.
        const int64_t y0 = std::max<int64_t>(0, t * T - O), y1 = std::min(h, (t + 1) * T + O);
        const size_t columns = static_cast<size_t>((w + T - 1) / T);
        // A sink always receives tiles cut to the level; padding applies to files only.
        const bool pad = options.padEdges && !sink;
        // A few tiles a thread at a time, so memory stays a few tiles more
        // than the rows held.
        const size_t batch = std::min(columns, workerCount() == 1 ? 1 : 2 * workerCount());
        tiles.resize(batch);
        for (size_t col = 0; col < columns; ++col) {
            // A full batch has to be written out before this column reuses its first buffer.
            if (col % batch == 0 && col > 0) encodeTiles(batch);
            const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(col) * T - O);
            const int64_t x1 = std::min(w, (static_cast<int64_t>(col) + 1) * T + O);
            Tile& tile = tiles[col % batch];
            if (!sink) tile.path = tilePath(i, static_cast<int32_t>(col), t);
            tile.level = i;
            tile.column = static_cast<int32_t>(col);
            tile.row = t;
            // A padded tile spans its whole grid cell, T + 2 O on each side;
            // what lies outside the level is zero.
            const int64_t left = pad ? static_cast<int64_t>(col) * T - O : x0, top = pad ? t * T - O : y0;
            tile.width = static_cast<int32_t>(pad ? T + 2 * O : x1 - x0);
            tile.height = static_cast<int32_t>(pad ? T + 2 * O : y1 - y0);
            // The buffer may hold an earlier tile, so it is cleared in full; the padding relies on
            // these zeros.
            tile.pixels.assign(
                static_cast<size_t>(tile.width) * static_cast<size_t>(tile.height) * static_cast<size_t>(channels), 0);
            uint8_t* out = tile.pixels.data();
            // The ring holds separate planes while the encoders take interleaved samples, so
            // channel c is spread out with a step of `channels`.
            for (int64_t y = y0; y < y1; ++y)
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* plane = s.row(c, static_cast<int32_t>(y)) + x0;
                    uint8_t* o = out + ((y - top) * tile.width + (x0 - left)) * channels + c;
                    for (int64_t x = 0; x < x1 - x0; ++x) o[x * channels] = plane[x];
                }
        }
        // The last batch may be short: 10 columns in batches of 4 leave (10 - 1) % 4 + 1 = 2, and
        // 8 columns leave a full 4.
        encodeTiles((columns - 1) % batch + 1);
    }

    size_t workerCount() const {
        // hardware_concurrency may return 0 when the number is unknown, so at least one worker is
        // used.
        return options.threads > 0 ? static_cast<size_t>(options.threads)
                                   : std::max<size_t>(1, std::thread::hardware_concurrency());
    }

    // The first `count` tiles, on --threads threads when there are several.
    void encodeTiles(size_t count) {
        // A sink gets its tiles on the calling thread, in column order, so it needs no locking.
        // The pixel buffer is reused for later tiles, so the sink must not hold on to the pointer.
        if (sink) {
            for (size_t k = 0; k < count; ++k)
                sink->tile(tiles[k].level, tiles[k].column, tiles[k].row, tiles[k].pixels.data(), tiles[k].width,
                           tiles[k].height);
            tilesWritten += static_cast<int64_t>(count);
            return;
        }
        const TileEncoder& encoder = encoderOf(options.tileFormat);
        const size_t workers = std::min(workerCount(), count);
        // Workers draw tile numbers from this counter, so a slow tile does not hold up the rest
        // and no tile is encoded twice.
        std::atomic<size_t> next{0};
        std::mutex failed;
        std::exception_ptr failure;
        auto work = [&] {
            for (size_t k; (k = next++) < count;) {
                try {
                    const Tile& tile = tiles[k];
                    encoder.write(tile.path, tile.pixels.data(), tile.width, tile.height, channels, options);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(failed);
                    if (!failure) failure = std::current_exception();
                    // Pushes the counter to the end so that the other workers take no further
                    // tiles; those already being encoded are finished.
                    next = count;
                }
            }
        };
        std::vector<std::thread> threads;
        // Starts at 1 because the calling thread is a worker itself.
        for (size_t k = 1; k < workers; ++k) threads.emplace_back(work);
        work();
        // The workers use locals of this call by reference, so they must have ended before it
        // returns or throws.
        for (std::thread& thread : threads) thread.join();
        if (failure) std::rethrow_exception(failure);
        tilesWritten += static_cast<int64_t>(count);
    }

    // Row `r` of level i is in place: write the tile rows it completes and
    // feed the next level the row it completes there.
    void rowArrived(size_t i) {
        LevelState& s = states[i];
        const int32_t r = s.received++;
        const int64_t T = options.tileSize, O = options.overlap, h = s.geometry.height;
        // One row can complete more than one tile row at the bottom. With h = 10, T = 4 and O = 2,
        // tile row 0 needs 6 rows, while rows 1 and 2 both need all 10 and are written together.
        // This happens before more rows can overwrite the ring.
        while (s.nextTileRow * T < h && s.received >= std::min(h, (s.nextTileRow + 1) * T + O))
            writeTileRow(i, s.nextTileRow++);
        if (i + 1 == states.size()) return;
        const int64_t y = int64_t{s.geometry.y} + r;
        // Pairs follow the parity of the image coordinate, not of the level's own row number, to
        // match halve().
        const bool odd = (y & 1) != 0;
        if (!odd && r + 1 < h) return;  // its partner row is still to come
        // An odd first row has no partner above and an even last row none below; such a row is
        // averaged alone. A level at y = 3 with 4 rows gives row 3 alone, rows 4 and 5 as a pair
        // and row 6 alone: 3 rows, as halve() computes.
        const bool pair = odd && r > 0;
        averageRow(i, pair ? r - 1 : r, pair ? 2 : 1);
    }

    // One row of level i + 1 from `b` rows of level i starting at `first`.
    void averageRow(size_t i, int32_t first, int32_t b) {
        LevelState& s = states[i];
        LevelState& next = states[i + 1];
        const int64_t x0 = s.geometry.x, end = x0 + s.geometry.width;
        // The row splits into an odd first column, whole pairs and a lone last column. For x0 = 3
        // and width 6, columns 3 to 8, `whole` is 4 and `pairs` is 2: column 3 alone, 4 with 5, 6
        // with 7, then 8 alone, which makes the 4 pixels halve() gives the next level.
        const int64_t whole = x0 + (x0 & 1);  // first even column
        const int64_t pairs = std::max<int64_t>(0, (end - whole) / 2);
        const int32_t stride = s.geometry.width;
        for (int c = 0; c < channels; ++c) {
            // With b = 2, the second row is read one stride further on. That works because `first`
            // is then an even image row, whose partner has the next slot.
            const uint8_t* in = s.row(c, first);
            uint8_t* out = next.row(c, next.received);
            int64_t u = 0;
            // An edge column is averaged over its rows only, not with a made-up neighbour. If b is
            // 1 as well, the block is that single pixel.
            if (x0 & 1) averageBlocks(in, stride, 1, b, 1, out + u++, options.threads);
            if (pairs > 0) {
                averageBlocks(in + (whole - x0), stride, 2, b, static_cast<int32_t>(pairs), out + u, options.threads);
                u += pairs;
            }
            if (whole + 2 * pairs < end)
                averageBlocks(in + (whole + 2 * pairs - x0), stride, 1, b, 1, out + u, options.threads);
        }
        // Called once the row is stored for all channels, because it may write tiles of that level
        // at once.
        rowArrived(i + 1);
    }
};

PyramidWriter::PyramidWriter(const std::string& directory, const std::string& name, int32_t width, int32_t height,
                             int channels, const PyramidOptions& options)
    : state_(new State) {
    State& s = *state_;
    s.directory = directory;
    s.name = name;
    // init() must come first: makeDirectories needs the levels it computes.
    s.init(width, height, channels, options);
    s.makeDirectories();
}

PyramidWriter::PyramidWriter(TileSink& sink, int32_t width, int32_t height, int channels,
                             const PyramidOptions& options)
    : state_(new State) {
    // No folders are made here, since the tiles go to the sink.
    state_->sink = &sink;
    state_->init(width, height, channels, options);
}

void PyramidWriter::State::init(int32_t width, int32_t height, int channelCount, const PyramidOptions& given) {
    State& s = *this;
    s.channels = channelCount;
    s.options = given;
    s.levels = pyramidLevels(width, height, given);
    // A tile row needs T + 2 O rows; two more leave room for row pairs, and the sum is rounded up
    // to even. T = 256 and O = 1 give 260 slots.
    const int64_t slots = (int64_t{given.tileSize} + 2 * int64_t{given.overlap} + 3) / 2 * 2;
    for (const PyramidLevel& level : s.levels) {
        LevelState state;
        state.geometry = level;
        // A short level needs no more slots than it has rows, rounded up to even: 5 rows take 6
        // slots.
        state.slots = static_cast<int32_t>(std::min<int64_t>(slots, (int64_t{level.height} + 1) / 2 * 2));
        // The even row at or above the level's first row, also for negative values: y = -3 gives
        // -4. Even image rows thus always get even slots.
        state.firstSlotRow = level.y - (level.y & 1);
        state.ring.assign(
            static_cast<size_t>(channels) * static_cast<size_t>(state.slots) * static_cast<size_t>(level.width), 0);
        s.states.push_back(std::move(state));
    }
}

PyramidWriter::~PyramidWriter() = default;

// The rows are packed, interleaved 8-bit samples from top to bottom. They may come in portions of
// any size, because the position is kept between calls.
void PyramidWriter::addRows(const uint8_t* rows, int32_t count) {
    State& s = *state_;
    LevelState& top = s.states.front();
    const size_t width = static_cast<size_t>(top.geometry.width);
    for (int32_t k = 0; k < count; ++k) {
        // Checked before the row is stored, so a surplus row cannot overwrite the ring.
        if (top.received >= top.geometry.height) throw Error("pyramid: more rows than the image has");
        const uint8_t* in = rows + static_cast<size_t>(k) * width * static_cast<size_t>(s.channels);
        for (int c = 0; c < s.channels; ++c) {
            uint8_t* plane = top.row(c, top.received);
            for (size_t x = 0; x < width; ++x)
                plane[x] = in[x * static_cast<size_t>(s.channels) + static_cast<size_t>(c)];
        }
        s.rowArrived(0);
    }
}

void PyramidWriter::finish() {
    State& s = *state_;
    // Tiles are written as soon as their rows are in, so a short image leaves its last tiles
    // unwritten; the row counts reveal that.
    for (const LevelState& level : s.states)
        if (level.received != level.geometry.height) throw Error("pyramid: the image ended early");
    // Only Deep Zoom has a descriptor. It is written last, after the row counts have been checked,
    // and gives the size of the full image.
    if (s.options.layout != PyramidLayout::DeepZoom) return;
    const std::string path = s.directory + "/" + s.name + ".dzi";
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) throw fileError(path, std::string("cannot create: ") + std::strerror(errno));
    std::fprintf(fp,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"%s\" Overlap=\"%d\" "
                 "TileSize=\"%d\">\n"
                 "  <Size Width=\"%d\" Height=\"%d\"/>\n"
                 "</Image>\n",
                 encoderOf(s.options.tileFormat).extension, s.options.overlap, s.options.tileSize,
                 s.levels.front().width, s.levels.front().height);
    if (std::ferror(fp) != 0 || std::fclose(fp) != 0) throw fileError(path, "write error");
}

// A batch is counted only after it has succeeded, whether its tiles went to files or to the sink.
int64_t PyramidWriter::tilesWritten() const { return state_->tilesWritten; }
const std::vector<PyramidLevel>& PyramidWriter::levels() const { return state_->levels; }

}  // namespace cli
