// zempelc pyramid IN OUTDIR: a tile pyramid of an 8-bit image, with a viewer
// page for the Deep Zoom layout.
#include "pyramid_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imagefile.h"
#include "rowio.h"
#include "pyramid.h"
#include "viewer.h"

namespace cli {

const char kPyramidHelp[] =
    "usage: zempelc pyramid IN OUTDIR [--tile 254] [--overlap 1] [--layout dz|zxy] [--offset X,Y]\n"
    "                              [--compression 0-9] [--png-filter NAME]\n"
    "\n"
    "A tile pyramid: level 0 is the image, each next level the previous one's 2 x 2 block average\n"
    "(qip_pelSpatialAvgWindow8, truncated means). Where a level has an odd last column or row, or an\n"
    "--offset puts its first pixel at an odd coordinate, that pixel's block is averaged as the 1 x 2,\n"
    "2 x 1 or 1 x 1 block it is, so no pixel is dropped. 8-bit grey, grey+alpha, RGB and RGBA input.\n"
    "\n"
    "  --layout dz     (default) Deep Zoom: OUTDIR/NAME.dzi and OUTDIR/NAME_files/LEVEL/COL_ROW.png,\n"
    "                  NAME being IN's name without its extension; the highest LEVEL is the full size\n"
    "                  and levels go down to 1 x 1; OUTDIR/index.html shows it in a viewer\n"
    "  --layout zxy    OUTDIR/Z/X/Y.png, Z = 0 the first level one tile holds\n"
    "  --tile N        tile size in pixels, 1 to 8192 (default 254)\n"
    "  --overlap N     pixels each tile shares with its neighbours, 0 to 64 (default 1 for dz, 0 for zxy)\n"
    "  --offset X,Y    the image's offset: it places the 2 x 2 block grid (default 0,0)\n"
    "  --compression N zlib level of the tiles, 0 to 9 (default 6)\n"
    "  --png-filter NAME  PNG row filter of the tiles: up (default), none, sub, average, paeth or adaptive\n"
    "\n"
    "Tiles are written as the rows they cover arrive; memory follows the image's width, not its height.\n";

namespace {

// Parses the whole text as a decimal integer within [low, high], or throws a usage error. "12x"
// fails because parsing stops at the x. The callers' bounds all fit in 32 bits, so the final cast
// loses nothing.
int32_t number(const std::string& option, const std::string& text, int64_t low, int64_t high) {
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so a stale value would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
        throw usageError("pyramid: bad " + option + " '" + text + "': must be an integer from " + std::to_string(low) +
                         " to " + std::to_string(high));
    return static_cast<int32_t>(v);
}

// "scans/map.tar.gz" gives "map.tar", as only the last extension goes. A leading dot is not taken
// for an extension, so ".png" stays whole, and a path ending in a slash gives "image".
std::string stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "image" : name;
}

}  // namespace

// Returns 0 on success or after printing the help; the failures detected here are thrown, not
// returned.
int runPyramid(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    PyramidOptions options;
    bool overlapGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kPyramidHelp, stdout);
            return 0;
        }
        // Only a double dash marks an option, so "-x" or a lone "-" counts as a positional
        // argument.
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') {
            positional.push_back(a);
            continue;
        }
        // Every option past this point takes a value, which is consumed before the name is
        // checked. The value may itself start with a dash, so "--offset -3,5" works.
        if (i + 1 == args.size()) throw usageError("pyramid: " + a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--tile") {
            options.tileSize = number(a, v, 1, 8192);
        } else if (a == "--overlap") {
            options.overlap = number(a, v, 0, 64);
            overlapGiven = true;
        } else if (a == "--compression") {
            options.compression = number(a, v, 0, 9);
        } else if (a == "--png-filter") {
            options.filter = pngFilterNamed(v);
            if (options.filter < 0)
                throw usageError("pyramid: bad --png-filter '" + v +
                                 "': must be none, sub, up, average, paeth or adaptive");
        } else if (a == "--layout") {
            if (v != "dz" && v != "zxy") throw usageError("pyramid: bad --layout '" + v + "': must be dz or zxy");
            options.layout = v == "dz" ? PyramidLayout::DeepZoom : PyramidLayout::Zxy;
        } else if (a == "--offset") {
            // Splits at the first comma only: "3,4,5" leaves "4,5" for Y, which number() then
            // rejects.
            const size_t comma = v.find(',');
            if (comma == std::string::npos) throw usageError("pyramid: bad --offset '" + v + "': must be X,Y");
            options.offsetX = number(a, v.substr(0, comma), INT32_MIN, INT32_MAX);
            options.offsetY = number(a, v.substr(comma + 1), INT32_MIN, INT32_MAX);
        } else {
            throw usageError("pyramid: unknown option '" + a + "'");
        }
    }
    if (positional.size() != 2) throw usageError("pyramid: expects IN OUTDIR (see zempelc pyramid --help)");
    // Decided after the loop so that --layout and --overlap may come in either order; an explicit
    // overlap is kept for zxy too.
    if (!overlapGiven && options.layout == PyramidLayout::Zxy) options.overlap = 0;
    const std::string& in = positional[0];
    const std::string& outdir = positional[1];

    errno = 0;
    std::FILE* fp = std::fopen(in.c_str(), "rb");
    if (!fp) throw fileError(in, std::string("cannot open: ") + std::strerror(errno));
    // Closes the file on every way out, exceptions included. It is declared before the readers, so
    // it is destroyed after them.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fp, std::fclose);
    Reader bytes(fp, in);
    const std::unique_ptr<RowReader> rows = openRowReader(bytes, ReadOptions{});
    const ImageInfo& info = rows->info();
    // Checked before the writer is constructed, so a 16-bit input is refused before any tile work
    // begins.
    if (info.sampleBytes != 1)
        throw fileError(in, "16-bit images cannot be made into a pyramid yet; convert the file to 8 bits first");
    rows->checkAvailable();
    const std::string name = stem(in);
    PyramidWriter writer(outdir, name, info.width, info.height, info.channels, options);
    // Bands of about 4 MiB of rows, at least one row.
    const int64_t rowBytes = info.rowBytes();
    // For 3000-byte rows, 4194304 / 3000 gives 1398 rows, or the image height if that is smaller.
    // The inner max avoids dividing by zero, and the outer one keeps one row per band when a row
    // exceeds 4 MiB.
    const int32_t bandRows = static_cast<int32_t>(
        std::max<int64_t>(1, std::min<int64_t>(info.height, (int64_t{4} << 20) / std::max<int64_t>(rowBytes, 1))));
    std::vector<uint8_t> band(static_cast<size_t>(rowBytes) * static_cast<size_t>(bandRows));
    // Rows go from reader to writer in order, top band first, reusing one buffer. The last band
    // may be short: a height of 3000 with 1398-row bands runs 1398, 1398, 204.
    for (int32_t done = 0; done < info.height;) {
        const int32_t count = std::min(bandRows, info.height - done);
        rows->readRows(band.data(), count);
        writer.addRows(band.data(), count);
        done += count;
    }
    // The reader is finished before the writer, and the viewer page comes last, so an exception
    // from either leaves no new page written.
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
