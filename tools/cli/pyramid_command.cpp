// zempelc pyramid IN OUTDIR: a tile pyramid of an 8-bit image, with a viewer
// page for the Deep Zoom layout. The rows are read a band at a time and fed
// to the pyramid writer, which writes each tile once the rows it covers are
// in (pyramid.h).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "args.h"
#include "commands.h"
#include "imageio/formats.h"
#include "imageio/outputfile.h"
#include "imageio/tiffio.h"
#include "input.h"
#include "progress.h"
#include "pyramid.h"
#include "viewer.h"

namespace cli {

using imageio::fileError;
using imageio::usageError;

// Checks the options and IN, then streams the image's rows through a PyramidWriter into a folder
// of tile files or one TIFF. runPyramidCommand reads the options both routes share and hands
// --layout tiff to runTiffPyramid, where TiffTiles carries each finished tile on to the TIFF
// writer. Both routes open and check IN before they touch the output, compare the expected size
// with the limit before the first tile, pump the rows with feedRows and end with commit(). The
// help text repeats ranges and defaults that the two run functions set on their own, so a change
// to one needs the other.
const char kPyramidHelp[] =
    "usage: zempelc pyramid IN OUTDIR [--tile 254] [--overlap 1] [--layout dz|zxy] [--offset X,Y]\n"
    "                              [--tile-format jpeg|png|webp] [--quality Q] [--lossless]\n"
    "                              [--compression 0-9] [--png-filter NAME] [--crop-edges]\n"
    "                              [--force] [--max-output SIZE] [--threads N] [--page N] [--quiet]\n"
    "       zempelc pyramid --layout tiff IN OUT.tif [--tile 256] [--compression NAME] [--quality Q]\n"
    "                              [--bigtiff] [--force] [--max-output SIZE] [--offset X,Y]\n"
    "                              [--threads N] [--page N] [--quiet]\n"
    "\n"
    "A tile pyramid: level 0 is the image, each next level the previous one's 2 x 2 block average\n"
    "(qip_pelSpatialAvgWindow8, truncated means). Where a level has an odd last column or row, or an\n"
    "--offset puts its first pixel at an odd coordinate, that pixel's block is averaged as the 1 x 2,\n"
    "2 x 1 or 1 x 1 block it is, so no pixel is dropped. 8-bit grey, grey+alpha, RGB and RGBA input.\n"
    "\n"
    "  --layout dz     (default) Deep Zoom: OUTDIR/NAME.dzi and OUTDIR/NAME_files/LEVEL/COL_ROW.EXT,\n"
    "                  NAME being IN's name without its extension; the highest LEVEL is the full size\n"
    "                  and levels go down to 1 x 1; OUTDIR/index.html shows it in a viewer (served\n"
    "                  over HTTP: python3 -m http.server -d OUTDIR), written when the tool has the\n"
    "                  viewer's script (built with -DZEMPELC_FETCH_VIEWER=ON, or ZEMPELC_VIEWER_DIR)\n"
    "  --layout zxy    OUTDIR/Z/X/Y.EXT, Z = 0 the first level one tile holds; the last column's and\n"
    "                  row's tiles are padded with zeros (transparent, or black without alpha) to the\n"
    "                  full tile size, as map clients expect, unless --crop-edges keeps them cropped\n"
    "  --layout tiff   one pyramidal tiled TIFF: the full size as its first page, each reduced level,\n"
    "                  down to the first that one tile holds, a SubIFD of it (NewSubfileType 1,\n"
    "                  reduced resolution); OUT is replaced only once it is complete\n"
    "  --tile N        tile size in pixels, 1 to 8192 (default 254; tiff: a multiple of 16, default 256)\n"
    "  --overlap N     pixels each tile shares with its neighbours, 0 to 64 (default 1 for dz, 0 for zxy)\n"
    "  --offset X,Y    the image's offset: it places the 2 x 2 block grid (default 0,0)\n"
    "  --tile-format F the tiles' format: jpeg (EXT jpg; the default for grey and RGB), png (the\n"
    "                  default with alpha) or webp; the .dzi names it\n"
    "  --quality Q     JPEG and lossy WebP tiles' quality, 1 to 100 (default 90); WebP keeps alpha exactly\n"
    "  --lossless      WebP tiles stored losslessly (then --quality is the effort spent compressing)\n"
    "  --compression N zlib level of the tiles, 0 to 9 (default 6)\n"
    "                  tiff: none, deflate (the default: lossless, read everywhere), lzw, zstd, jpeg\n"
    "                  (not with alpha; --quality Q) or a deflate level 0 to 9\n"
    "  --bigtiff       tiff: BigTIFF (chosen anyway when the file may pass 4 GiB)\n"
    "  --force         replace an existing OUTDIR whole (tiff: replace OUT even when it is read-only)\n"
    "  --png-filter NAME  PNG row filter of the tiles: up (default), none, sub, average, paeth or adaptive\n"
    "  --threads N     threads of each averaging call, 0-64, 0 for one per hardware thread (default 1)\n"
    "  --max-output SIZE  refuse, before writing, a pyramid of more than SIZE bytes of samples over all\n"
    "                  its levels (K, M, G or T: powers of 1024; default 64G, 0 for no limit); one that\n"
    "                  cannot fit in the free space beside OUTDIR is refused too\n"
    "  --page N        the page of a multi-page TIFF, from 0 as info lists them (default 0)\n"
    "  --quiet, -q     no progress line (it is shown only on a terminal, after a second)\n"
    "\n"
    "Tiles are written as the rows they cover arrive; memory follows the image's width, not its height.\n"
    "They go into a temporary folder beside OUTDIR, which becomes OUTDIR only once every tile is\n"
    "written: a failure or an interrupted run (SIGINT, SIGTERM, SIGHUP) removes it and leaves an\n"
    "existing OUTDIR as it was. An existing OUTDIR (other than an empty folder) is refused unless\n"
    "--force is given.\n"
    "For tiff the reduced levels wait uncompressed in scratch files beside OUT (a third of the image's\n"
    "size) until the full size is written, and are then compressed into OUT.\n";

namespace {

// Only the last extension goes, so "scans/map.tar.gz" gives "map.tar". A dot in first place is
// kept as part of the name (".png" stays ".png"), and a path that ends in a slash leaves nothing,
// which becomes "image".
std::string stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "image" : name;
}

// One table serves all layouts, so the parser accepts --bigtiff for dz or --overlap for tiff; the
// code for each route has to refuse such options itself. The last field is true for options that
// take a value.
const std::vector<Option> kPyramidOptions = {
    {"--tile", nullptr, true},    {"--overlap", nullptr, true},     {"--layout", nullptr, true},
    {"--offset", nullptr, true},  {"--compression", nullptr, true}, {"--png-filter", nullptr, true},
    {"--threads", nullptr, true}, {"--quiet", "-q", false},         {"--tile-format", nullptr, true},
    {"--quality", nullptr, true}, {"--lossless", nullptr, false},   {"--bigtiff", nullptr, false},
    {"--force", nullptr, false},  {"--crop-edges", nullptr, false}, {"--max-output", nullptr, true},
    {"--page", nullptr, true},
};

// IN opened for a pyramid, which takes 8-bit samples only.
struct PyramidInput {
    // The order of these three fields matters: members are built in declaration order and each is
    // made from the one before it, and they are destroyed in reverse, so the row reader goes
    // before the bytes and the file under it.
    InputFile file;
    std::unique_ptr<imageio::Reader> bytes;
    std::unique_ptr<imageio::RowReader> rows;

    // `page`: a multi-page file's page (--page), from 0.
    PyramidInput(const std::string& in, int32_t page)
        : file(openInput(in)), bytes(new imageio::Reader(file.get(), in)), rows(openRows(*bytes, page)) {
        // Both run functions build this object before they open their output, so a 16-bit file is
        // refused while an existing result is still untouched.
        if (rows->info().sampleBytes != 1)
            throw fileError(in, "16-bit images cannot be made into a pyramid yet; convert the file to 8 bits first");
    }

    // Static because it runs in the constructor's initializer list, before the object is complete;
    // it exists to put the page into ReadOptions within that single expression.
    static std::unique_ptr<imageio::RowReader> openRows(imageio::Reader& bytes, int32_t page) {
        imageio::ReadOptions options;
        options.page = page;
        return imageio::openRowReader(bytes, options);
    }
};

// --compression (a TIFF name, or a deflate level 0-9), --quality and --bigtiff
// of --layout tiff, with its square tiles.
imageio::TiffOutput pyramidTiffOutput(const Arguments& a, int32_t tile) {
    // Being given at all is what counts, so even --overlap 0, the value this layout uses anyway,
    // is refused.
    for (const char* other : {"--overlap", "--tile-format", "--lossless", "--png-filter"})
        if (a.given(other)) throw usageError(std::string("pyramid: ") + other + " is not for --layout tiff");
    imageio::TiffOutput t;
    t.compression = imageio::TiffCompression::Deflate;
    // A number is tried first: "6" sets the level and keeps the Deflate chosen above, "lzw" fails
    // as a number and is looked up as a name, and "12" is out of range as a level and ends in the
    // usage error.
    if (a.given("--compression")) {
        const std::string v = a.value("--compression");
        int32_t level = 0;
        if (parseInt(v, 0, 9, &level))
            t.level = level;
        else if (!imageio::tiffCompressionNamed(v, &t.compression))
            throw usageError("pyramid: bad --compression '" + v +
                             "': must be none, deflate, lzw, zstd, jpeg or a deflate level 0-9 for --layout tiff");
    }
    t.quality = a.integer("--quality", 1, 100, t.quality);
    // Tested after --compression is settled, since only JPEG uses the value here; a quality given
    // with another compression is refused rather than silently ignored.
    if (a.given("--quality") && t.compression != imageio::TiffCompression::Jpeg)
        throw usageError("pyramid: --quality needs --compression jpeg for --layout tiff");
    // TIFF requires tile sides that are multiples of 16: 256 passes, while 254, the default of the
    // other layouts, leaves a remainder of 14.
    if (tile % 16 != 0) throw usageError("pyramid: --tile must be a multiple of 16 for --layout tiff");
    t.tileWidth = t.tileHeight = tile;
    t.bigtiff = a.given("--bigtiff");
    return t;
}

// The pyramid writer's tiles into the TIFF's levels.
class TiffTiles : public TileSink {
public:
    explicit TiffTiles(imageio::TiffPyramidWriter& out) : out_(out) {}
    // Passes the level number on unchanged. That works because runTiffPyramid opens the TIFF
    // writer with the sizes of pyramidLevels() in their order, so index 0 is the full size on both
    // sides.
    void tile(size_t level, int32_t column, int32_t row, const uint8_t* pixels, int32_t width,
              int32_t height) override {
        out_.writeTile(level, column, row, pixels, width, height);
    }

private:
    // Not owned: the TIFF writer must outlive this sink, which holds in runTiffPyramid because it
    // is declared first.
    imageio::TiffPyramidWriter& out_;
};

// The smallest tile file any of the formats writes (a WebP of one pixel).
constexpr int64_t kLeastTileBytes = 26;

// What a pyramid of `levels` takes: all levels' samples; for tile files at
// least the smallest file a tile, for one TIFF the full size's least file
// and the reduced levels in scratch files beside it.
imageio::ResultSize pyramidSize(const std::vector<PyramidLevel>& levels, int channels, int32_t tile,
                                const imageio::TiffOutput* tiff) {
    imageio::ResultSize size;
    int64_t tiles = 0;
    for (const PyramidLevel& l : levels) {
        // Widened before multiplying: a 60000 x 60000 RGBA level has 14.4 billion samples, far
        // beyond 32 bits.
        size.samples += int64_t{l.width} * l.height * channels;
        // Both divisions round up so that a partial last column or row counts as a tile. A 1000 x
        // 254 level with 254 pixel tiles gives 1253 / 254 = 4 columns and 507 / 254 = 1 row, so 4
        // tiles and at least 104 bytes of files.
        tiles += (int64_t{l.width} + tile - 1) / tile * ((int64_t{l.height} + tile - 1) / tile);
    }
    size.leastFile = tiles * kLeastTileBytes;
    if (tiff) {
        imageio::OutputShape full;
        full.width = levels.front().width;
        full.height = levels.front().height;
        full.channels = channels;
        full.tiffOutput = *tiff;
        // Replaces the estimate by tile count, which only suits separate files.
        size.leastFile = imageio::resultSize(imageio::FileFormat::Tiff, full).leastFile;
        // What remains after the full size is the reduced levels. For a 32 x 32 grey image with 16
        // pixel tiles the levels hold 1024 + 256 samples, so 256 bytes are scratch.
        size.scratch = size.samples - full.rowBytes() * full.height;
    }
    return size;
}

// Replacing OUTDIR whole would remove an IN that lies in it.
void refuseInputInside(const std::string& in, const imageio::OutputTree& output) {
    std::error_code ec;
    // Both paths are made canonical so that links and ".." cannot hide that one lies in the other;
    // the weak form also accepts a path whose last parts do not exist yet, as a new OUTDIR does
    // not.
    const std::string file = std::filesystem::weakly_canonical(in, ec).string();
    const std::string folder = std::filesystem::weakly_canonical(output.target(), ec).string();
    // A shared prefix is not enough, the next character must be a slash: with the folder /a/out,
    // /a/out/x.png is refused but /a/output/x.png passes.
    if (!ec && file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 &&
        file[folder.size()] == '/')
        throw usageError("pyramid: " + in + " lies in " + output.name() + ", which --force would replace");
}

// Bands of about 4 MiB of rows, at least one row, from `rows` into `writer`.
void feedRows(imageio::RowReader& rows, PyramidWriter& writer, Progress& progress) {
    const imageio::ImageInfo& info = rows.info();
    const int64_t rowBytes = info.rowBytes();
    // With 3000 bytes a row, 4194304 / 3000 gives 1398 rows a band, so 5000 rows arrive as three
    // full bands and one of 806. Rows longer than 4 MiB would give 0, which the outer max raises
    // to 1. The limit by the image's height keeps small images from taking a full band and the
    // result within int32_t.
    const int32_t bandRows = static_cast<int32_t>(
        std::max<int64_t>(1, std::min<int64_t>(info.height, (int64_t{4} << 20) / std::max<int64_t>(rowBytes, 1))));
    std::vector<uint8_t> band(static_cast<size_t>(rowBytes) * static_cast<size_t>(bandRows));
    for (int32_t done = 0; done < info.height;) {
        const int32_t count = std::min(bandRows, info.height - done);
        rows.readRows(band.data(), count);
        writer.addRows(band.data(), count);
        done += count;
        progress.update(static_cast<double>(done) / static_cast<double>(info.height));
    }
    // Reached only when every row has been handed over, which writer.finish() checks. An exception
    // from either call leaves the function before the caller gets to commit().
    rows.finish();
    writer.finish();
}

}  // namespace

// --layout tiff: IN into one pyramidal TIFF through the output file's
// replace-on-success handling.
int runTiffPyramid(const Arguments& a, PyramidOptions options) {
    // Asked before anything is parsed or opened, so a build without TIFF support fails at once.
    if (!imageio::tiffSupported()) throw imageio::Error("pyramid: --layout tiff: TIFF support was not built in");
    // The default is 256 here and not options.tileSize, whose 254 would fail the multiple of 16
    // test in pyramidTiffOutput.
    options.tileSize = a.integer("--tile", 16, 8192, 256);
    // The struct's default overlap is 1, meant for Deep Zoom; it must be cleared before
    // pyramidLevels() and the writer see the options.
    options.overlap = 0;
    const imageio::TiffOutput tiff = pyramidTiffOutput(a, options.tileSize);
    const std::string& in = a.positional()[0];
    const std::string& out = a.positional()[1];
    const PyramidInput input(in, a.integer("--page", 0, INT32_MAX, 0));
    imageio::RowReader* rows = input.rows.get();
    const imageio::ImageInfo& info = rows->info();
    // Two channels are grey with alpha and four are RGBA. This has to wait until IN is open, as
    // the channel count comes from the file.
    if (tiff.compression == imageio::TiffCompression::Jpeg && (info.channels == 2 || info.channels == 4))
        throw usageError("pyramid: JPEG compression cannot hold an alpha channel (use deflate, lzw, zstd or none)");
    rows->checkAvailable();
    // Computed from the same size and options that the PyramidWriter gets below, so the level
    // numbers it sends to the sink match the entries of sizes.
    const std::vector<PyramidLevel> levels = pyramidLevels(info.width, info.height, options);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    sizes.reserve(levels.size());
    for (const PyramidLevel& level : levels) sizes.emplace_back(level.width, level.height);
    imageio::OutputFile output(out, a.given("--force"));
    imageio::checkResultFits(out, output.target(), pyramidSize(levels, info.channels, options.tileSize, &tiff),
                             a.maxOutput(imageio::kDefaultMaxOutput));
    // The lambda keeps a reference to output and supplies scratch files for the reduced levels, so
    // output must be declared before the TIFF writer and outlive it.
    const std::unique_ptr<imageio::TiffPyramidWriter> tiffWriter = imageio::openTiffPyramidWriter(
        output.stream(), out, sizes, info.channels, tiff, [&output] { return output.openScratch(); });
    TiffTiles sink(*tiffWriter);
    PyramidWriter writer(sink, info.width, info.height, info.channels, options);
    Progress progress("zempelc pyramid " + in, !a.given("--quiet") && stderrIsTerminal());
    feedRows(*rows, writer, progress);
    // The order is fixed: feedRows has finished the pyramid writer, so the last tiles have reached
    // the sink; then the TIFF is completed, and only then does commit() put it in OUT's place.
    tiffWriter->finish();
    output.commit();
    std::printf("%s: %zu levels, %lld tiles of %d px from %dx%d\n", out.c_str(), sizes.size(),
                static_cast<long long>(writer.tilesWritten()), options.tileSize, info.width, info.height);
    return 0;
}

int runPyramidCommand(const CommandArgs& args) {
    const Arguments a("pyramid", args, kPyramidOptions);
    // Comes before expectCount so that help needs no IN or OUTDIR.
    if (a.help()) {
        std::fputs(kPyramidHelp, stdout);
        return 0;
    }
    a.expectCount(2, 2, "IN OUTDIR");
    PyramidOptions options;
    // Threads and offset are read before the branch on the layout because both routes use them;
    // options is then passed by value with these already set.
    options.threads = a.integer("--threads", 0, 64, options.threads);
    a.offset(&options.offsetX, &options.offsetY);
    if (a.given("--layout")) {
        const std::string v = a.value("--layout");
        if (v != "dz" && v != "zxy" && v != "tiff")
            throw usageError("pyramid: bad --layout '" + v + "': must be dz, zxy or tiff");
        // The test above leaves only three names, so the final case can only be tiff.
        options.layout = v == "dz" ? PyramidLayout::DeepZoom : v == "zxy" ? PyramidLayout::Zxy : PyramidLayout::Tiff;
    }
    if (options.layout == PyramidLayout::Tiff) return runTiffPyramid(a, options);
    if (a.given("--bigtiff")) throw usageError("pyramid: --bigtiff is for --layout tiff only");
    if (a.given("--crop-edges") && options.layout != PyramidLayout::Zxy)
        throw usageError("pyramid: --crop-edges is for --layout zxy only");
    options.padEdges = options.layout == PyramidLayout::Zxy && !a.given("--crop-edges");
    options.tileSize = a.integer("--tile", 1, 8192, options.tileSize);
    options.compression = a.integer("--compression", 0, 9, options.compression);
    options.filter = a.pngFilter();
    // Remembered because the default format depends on the channel count, unknown until IN is
    // open. A format that was given is resolved right here, so a bad name fails before any file is
    // opened.
    const bool formatGiven = a.given("--tile-format");
    if (formatGiven) options.tileFormat = tileFormatNamed(a.value("--tile-format"));
    options.quality = a.integer("--quality", 1, 100, options.quality);
    options.lossless = a.given("--lossless");
    // Zxy starts from 0 and Deep Zoom from the struct's 1; a given --overlap overrides either.
    options.overlap = a.integer("--overlap", 0, 64, options.layout == PyramidLayout::Zxy ? 0 : options.overlap);
    const std::string& in = a.positional()[0];
    const std::string& outdir = a.positional()[1];

    const PyramidInput input(in, a.integer("--page", 0, INT32_MAX, 0));
    imageio::RowReader* rows = input.rows.get();
    const imageio::ImageInfo& info = rows->info();
    if (!formatGiven) options.tileFormat = defaultTileFormat(info.channels);
    checkTileFormat(options.tileFormat, info.channels);
    rows->checkAvailable();
    const std::string name = stem(in);
    imageio::OutputTree output(outdir, a.given("--force"));
    refuseInputInside(in, output);
    // The levels are worked out here as well as in the writer, because the size must be judged
    // before the writer exists and starts on the output folder. The null pointer selects the
    // estimate for separate tile files.
    imageio::checkResultFits(
        outdir, output.target(),
        pyramidSize(pyramidLevels(info.width, info.height, options), info.channels, options.tileSize, nullptr),
        a.maxOutput(imageio::kDefaultMaxOutput));
    // Writes to output.directory() and not to outdir: the tiles only become OUTDIR at commit().
    PyramidWriter writer(output.directory(), name, info.width, info.height, info.channels, options);
    Progress progress("zempelc pyramid " + in, !a.given("--quiet") && stderrIsTerminal());
    feedRows(*rows, writer, progress);
    const bool deepZoom = options.layout == PyramidLayout::DeepZoom;
    // writeViewer runs for Deep Zoom only, through the short circuit, and before commit() so that
    // the page moves into place together with the tiles.
    const bool page = deepZoom && writeViewer(output.directory(), name);
    output.commit();
    const PyramidLevel& top = writer.levels().front();
    std::printf("%s: %zu levels, %lld tiles of %d px (overlap %d) from %dx%d\n", outdir.c_str(),
                writer.levels().size(), static_cast<long long>(writer.tilesWritten()), options.tileSize,
                options.overlap, top.width, top.height);
    // A missing viewer page is no failure: the tiles are already committed, the note goes to
    // stderr apart from the summary, and the command still returns 0.
    if (deepZoom && !page) std::fprintf(stderr, "zempelc: %s\n", viewerMissingNote(outdir).c_str());
    return 0;
}

}  // namespace cli
