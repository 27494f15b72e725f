// zempelc pyramid IN OUTDIR: a tile pyramid of an 8-bit image, with a viewer
// page for the Deep Zoom layout. The rows are read a band at a time and fed
// to the pyramid writer, which writes each tile once the rows it covers are
// in (pyramid.h).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "args.h"
#include "commands.h"
#include "imageio/formats.h"
#include "input.h"
#include "progress.h"
#include "pyramid.h"
#include "viewer.h"

namespace cli {

using imageio::fileError;
using imageio::usageError;

const char kPyramidHelp[] =
    "usage: zempelc pyramid IN OUTDIR [--tile 254] [--overlap 1] [--layout dz|zxy] [--offset X,Y]\n"
    "                              [--tile-format jpeg|png|webp] [--quality Q] [--lossless]\n"
    "                              [--compression 0-9] [--png-filter NAME] [--threads N] [--quiet]\n"
    "\n"
    "A tile pyramid: level 0 is the image, each next level the previous one's 2 x 2 block average\n"
    "(qip_pelSpatialAvgWindow8, truncated means). Where a level has an odd last column or row, or an\n"
    "--offset puts its first pixel at an odd coordinate, that pixel's block is averaged as the 1 x 2,\n"
    "2 x 1 or 1 x 1 block it is, so no pixel is dropped. 8-bit grey, grey+alpha, RGB and RGBA input.\n"
    "\n"
    "  --layout dz     (default) Deep Zoom: OUTDIR/NAME.dzi and OUTDIR/NAME_files/LEVEL/COL_ROW.EXT,\n"
    "                  NAME being IN's name without its extension; the highest LEVEL is the full size\n"
    "                  and levels go down to 1 x 1; OUTDIR/index.html shows it in a viewer\n"
    "  --layout zxy    OUTDIR/Z/X/Y.EXT, Z = 0 the first level one tile holds\n"
    "  --tile N        tile size in pixels, 1 to 8192 (default 254)\n"
    "  --overlap N     pixels each tile shares with its neighbours, 0 to 64 (default 1 for dz, 0 for zxy)\n"
    "  --offset X,Y    the image's offset: it places the 2 x 2 block grid (default 0,0)\n"
    "  --tile-format F the tiles' format: jpeg (EXT jpg; the default for grey and RGB), png (the\n"
    "                  default with alpha) or webp; the .dzi names it\n"
    "  --quality Q     JPEG and lossy WebP tiles' quality, 1 to 100 (default 90); WebP keeps alpha exactly\n"
    "  --lossless      WebP tiles stored losslessly (then --quality is the effort spent compressing)\n"
    "  --compression N zlib level of the tiles, 0 to 9 (default 6)\n"
    "  --png-filter NAME  PNG row filter of the tiles: up (default), none, sub, average, paeth or adaptive\n"
    "  --threads N     threads of each averaging call, 0-64, 0 for one per hardware thread (default 1)\n"
    "  --quiet, -q     no progress line (it is shown only on a terminal, after a second)\n"
    "\n"
    "Tiles are written as the rows they cover arrive; memory follows the image's width, not its height.\n";

namespace {

std::string stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "image" : name;
}

const std::vector<Option> kPyramidOptions = {
    {"--tile", nullptr, true},    {"--overlap", nullptr, true},     {"--layout", nullptr, true},
    {"--offset", nullptr, true},  {"--compression", nullptr, true}, {"--png-filter", nullptr, true},
    {"--threads", nullptr, true}, {"--quiet", "-q", false},         {"--tile-format", nullptr, true},
    {"--quality", nullptr, true}, {"--lossless", nullptr, false},
};

}  // namespace

int runPyramidCommand(const CommandArgs& args) {
    const Arguments a("pyramid", args, kPyramidOptions);
    if (a.help()) {
        std::fputs(kPyramidHelp, stdout);
        return 0;
    }
    a.expectCount(2, 2, "IN OUTDIR");
    PyramidOptions options;
    options.tileSize = a.integer("--tile", 1, 8192, options.tileSize);
    options.compression = a.integer("--compression", 0, 9, options.compression);
    options.filter = a.pngFilter();
    options.threads = a.integer("--threads", 0, 64, options.threads);
    a.offset(&options.offsetX, &options.offsetY);
    const bool formatGiven = a.given("--tile-format");
    if (formatGiven) options.tileFormat = tileFormatNamed(a.value("--tile-format"));
    options.quality = a.integer("--quality", 1, 100, options.quality);
    options.lossless = a.given("--lossless");
    if (a.given("--layout")) {
        const std::string v = a.value("--layout");
        if (v != "dz" && v != "zxy") throw usageError("pyramid: bad --layout '" + v + "': must be dz or zxy");
        options.layout = v == "dz" ? PyramidLayout::DeepZoom : PyramidLayout::Zxy;
    }
    options.overlap = a.integer("--overlap", 0, 64, options.layout == PyramidLayout::Zxy ? 0 : options.overlap);
    const std::string& in = a.positional()[0];
    const std::string& outdir = a.positional()[1];

    const InputFile input = openInput(in);
    imageio::Reader bytes(input.get(), in);
    const std::unique_ptr<imageio::RowReader> rows = imageio::openRowReader(bytes, imageio::ReadOptions{});
    const imageio::ImageInfo& info = rows->info();
    if (info.sampleBytes != 1)
        throw fileError(in, "16-bit images cannot be made into a pyramid yet; convert the file to 8 bits first");
    if (!formatGiven) options.tileFormat = defaultTileFormat(info.channels);
    checkTileFormat(options.tileFormat, info.channels);
    rows->checkAvailable();
    const std::string name = stem(in);
    PyramidWriter writer(outdir, name, info.width, info.height, info.channels, options);
    Progress progress("zempelc pyramid " + in, !a.given("--quiet") && stderrIsTerminal());
    // Bands of about 4 MiB of rows, at least one row.
    const int64_t rowBytes = info.rowBytes();
    const int32_t bandRows = static_cast<int32_t>(
        std::max<int64_t>(1, std::min<int64_t>(info.height, (int64_t{4} << 20) / std::max<int64_t>(rowBytes, 1))));
    std::vector<uint8_t> band(static_cast<size_t>(rowBytes) * static_cast<size_t>(bandRows));
    for (int32_t done = 0; done < info.height;) {
        const int32_t count = std::min(bandRows, info.height - done);
        rows->readRows(band.data(), count);
        writer.addRows(band.data(), count);
        done += count;
        progress.update(static_cast<double>(done) / static_cast<double>(info.height));
    }
    rows->finish();
    writer.finish();
    if (options.layout == PyramidLayout::DeepZoom) writeViewer(outdir, name);
    const PyramidLevel& top = writer.levels().front();
    std::printf("%s: %zu levels, %lld tiles of %d px (overlap %d) from %dx%d\n", outdir.c_str(),
                writer.levels().size(), static_cast<long long>(writer.tilesWritten()), options.tileSize,
                options.overlap, top.width, top.height);
    return 0;
}

}  // namespace cli
