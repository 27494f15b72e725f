// expand, transpose, sample and average on image files: the input read a
// band of rows at a time, the operation run on each band, the result written
// as it comes (bands.h), to a temporary file that replaces OUT at the end.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "args.h"
#include "bands.h"
#include "commands.h"
#include "imageio/formats.h"
#include "imageio/outputfile.h"
#include "input.h"
#include "output_shape.h"
#include "progress.h"

namespace cli {

// Runs any of four pixel operations from one image file to another, through runOperationCommand.
// Arguments are read first; the input's ImageInfo then yields the geometry and the stored shape of
// the result, and its size is checked before a writer is opened. streamOperation moves the rows
// from reader to writer in bands. The end has a fixed order: the reader finishes, the writer
// finishes, the input is closed, and only then is the output committed.
const char kExpandHelp[] =
    "usage: zempelc expand A B IN OUT [--offset X,Y]\n"
    "\n"
    "Pixel replication with qip_pelExpandWindow8: each source pixel becomes a block of A columns by B rows,\n"
    "so the result is A*width x B*height. Destination pixel (X, Y) takes source pixel\n"
    "(floor(X/A), floor(Y/B)) in image coordinates.\n"
    "\n"
    "  A, B           x and y factor, integers from 1 to 2147483647\n"
    "  --offset X,Y   the source image's offset (image coordinates of its first pixel), default 0,0;\n"
    "                 the result's offset is (A*X, B*Y)\n"
    "\n"
    "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n";

const char kTransposeHelp[] =
    "usage: zempelc transpose IN OUT [--offset X,Y]\n"
    "\n"
    "Transposition with qip_pelTransposeWindow8: destination pixel (u, v) takes source pixel (v, u), so a\n"
    "W x H image becomes H x W. The image goes through a scratch file beside OUT (as many bytes as\n"
    "the image's samples), so memory stays small for any size.\n"
    "\n"
    "  --offset X,Y   the source image's offset, default 0,0; the result's offset is (Y, X)\n"
    "\n"
    "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n";

// In the representative's formula the division is an integer one: with A = 4 the kept column is 1
// of 0..3, with A = 5 it is 2 of 0..4.
const char kSampleHelp[] =
    "usage: zempelc sample A B IN OUT [--offset X,Y]\n"
    "\n"
    "Decimation with qip_pelSampleWindow8 on each plane: each whole block of\n"
    "A x B source pixels gives one destination pixel, the block's representative pixel\n"
    "(u*A + (A-1)/2, v*B + (B-1)/2).\n"
    "\n"
    "  A, B           x and y step, integers from 1 to 2147483647\n"
    "  --offset X,Y   the source image's offset, default 0,0; blocks are aligned to multiples of\n"
    "                 A and B in image coordinates, so the offset changes which pixels are kept\n"
    "\n"
    "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n";

// Truncated means rounded down: a 2 x 2 block of 1, 2, 2, 2 sums to 7 and gives 1, not 2.
const char kAverageHelp[] =
    "usage: zempelc average A B IN OUT [--offset X,Y]\n"
    "\n"
    "Block averaging with qip_pelSpatialAvgWindow8: destination pixel (u, v) is the truncated mean of the\n"
    "A x B source block at columns A*u .. A*u+A-1 and rows B*v .. B*v+B-1; only whole blocks count.\n"
    "8-bit images only.\n"
    "\n"
    "  A, B           x and y factor, integers from 1 to 2147483647\n"
    "  --offset X,Y   the source image's offset, default 0,0; blocks are aligned to multiples of\n"
    "                 A and B in image coordinates\n"
    "\n"
    "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n";

namespace {

// Bands of about this many bytes; ZEMPELC_BAND_BYTES changes it (tests use
// it to run small images through many bands).
int64_t bandBytes() {
    // A value that does not parse as an integer from 1 to INT32_MAX is ignored without a message,
    // and the default of BandOptions applies.
    const char* v = std::getenv("ZEMPELC_BAND_BYTES");
    int32_t n = 0;
    if (v && parseInt(v, 1, INT32_MAX, &n)) return n;
    return BandOptions{}.bandBytes;
}

// Copies the shared output options, then adds the input options and --offset. The one list serves
// all four operations, transpose included.
std::vector<Option> operationOptions() {
    std::vector<Option> options = kOutputOptions;
    options.insert(options.end(), kInputOptions.begin(), kInputOptions.end());
    options.push_back({"--offset", nullptr, true});
    return options;
}

}  // namespace

// Errors leave by exception. One thrown at any step before output.commit() skips that call, so OUT
// is not replaced by an incomplete result.
int runOperationCommand(Operation operation, const std::string& command, const CommandArgs& args) {
    const Arguments a(command, args, operationOptions());
    if (a.help()) {
        // Average is the fallback of this chain, so a new Operation value would print its help
        // until it gets a test of its own.
        std::fputs(operation == Operation::Expand      ? kExpandHelp
                   : operation == Operation::Transpose ? kTransposeHelp
                   : operation == Operation::Sample    ? kSampleHelp
                                                       : kAverageHelp,
                   stdout);
        return 0;
    }
    OperationRequest request;
    request.operation = operation;
    // Index of IN among the positional arguments: 0 for transpose, which takes no factors, and 2
    // for the others. In "expand 2 3 in.png out.png", IN is positional 2 and OUT is positional 3.
    size_t next = 0;
    if (operation == Operation::Transpose) {
        a.expectCount(2, 2, "IN OUT");
    } else {
        a.expectCount(4, 4, "A B IN OUT");
        request.a = parseFactor(command, a.positional()[0]);
        request.b = parseFactor(command, a.positional()[1]);
        next = 2;
    }
    a.offset(&request.offsetX, &request.offsetY);
    const int pngFilter = a.pngFilter();
    const int32_t threads = a.integer("--threads", 0, 64, 1);
    const int32_t page = a.integer("--page", 0, INT32_MAX, 0);
    const std::string& in = a.positional()[next];
    const std::string& out = a.positional()[next + 1];
    imageio::refuseDirectory(out);
    // An unknown extension or format name is a usage error, found before any work.
    imageio::FileFormat outFormat = imageio::FileFormat::Netpbm;
    if (a.given("--format")) {
        const std::string name = a.value("--format");
        if (!imageio::formatNamed(name, &outFormat))
            throw imageio::usageError(command + ": bad --format '" + name + "': must be " + imageio::formatNames());
    } else {
        outFormat = imageio::outputFormat(out);
    }
    const bool tiffOut = outFormat == imageio::FileFormat::Tiff;
    const imageio::TiffOutput tiffOutput = a.tiffOutput(tiffOut);
    // --quality is TIFF's when it writes JPEG compression, JPEG output's otherwise.
    const int32_t quality = tiffOut ? 90 : a.integer("--quality", 1, 100, 90);
    // -1 lies outside the accepted 0 to 9 and marks that no level was given. For TIFF the option
    // may also be a name such as lzw, so it is not read as an integer here.
    const int32_t compression = tiffOut ? -1 : a.integer("--compression", 0, 9, -1);

    // Declared before the reader and the writer, so it is destroyed after them; the writer holds
    // this object's stream.
    imageio::OutputFile output(out, a.given("--force"));
    InputFile input = openInput(in);
    imageio::Reader reader(input.get(), in);
    imageio::ReadOptions options;
    // Palette indices (and PNG's low depths) stay as stored only when the
    // output is of the input's format, which can hold them the same way.
    options.keepStored = operation != Operation::Average && imageio::inputFormat(reader) == outFormat;
    options.page = page;
    std::unique_ptr<imageio::RowReader> rows = imageio::openRowReader(reader, options);
    // For expand with factors 2 and 3, a 100 x 50 source at offset (5, 7) becomes 200 x 150 at
    // offset (10, 21).
    const Geometry g = planGeometry(rows->info(), request, in);
    imageio::OutputShape shape = outputShapeFor(rows->info(), request, g, outFormat);
    shape.compression = compression;
    shape.filter = pngFilter;
    shape.quality = quality;
    shape.threads = threads;
    // Makes the compression bands as small as the operation's bands when the variable is set;
    // otherwise the shape keeps its own default.
    if (std::getenv("ZEMPELC_BAND_BYTES")) shape.compressBandBytes = bandBytes();
    shape.tiffOutput = tiffOutput;
    imageio::checkOutputPossible(out, outFormat, shape.channels);
    imageio::ResultSize size = imageio::resultSize(outFormat, shape);
    // Transposing only swaps the sides, so the result's sample bytes are also the source's: 1000 x
    // 500 pixels of 8-bit RGB need 1,500,000 bytes of scratch space.
    if (operation == Operation::Transpose) size.scratch = size.samples;  // the image's planes beside OUT
    // Has to come before the writer is opened, so that a result that is too large is refused
    // before any of it is written.
    imageio::checkResultFits(out, output.target(), size, a.maxOutput(imageio::kDefaultMaxOutput));
    const std::unique_ptr<imageio::RowWriter> writer = imageio::openRowWriter(output.stream(), outFormat, shape, out);

    Progress progress("zempelc " + command + " " + in, !a.given("--quiet") && stderrIsTerminal());
    BandOptions bands;
    bands.bandBytes = bandBytes();
    bands.threads = threads;
    // The callbacks capture output and progress by reference; both are declared before bands and
    // so outlive it.
    bands.openScratch = [&output] { return output.openScratch(); };
    bands.progress = [&progress](double done) { progress.update(done); };
    streamOperation(*rows, request, g, *writer, bands, in);
    // Counted before finish(), which may add texts that stand after the image data. With 2 texts
    // before and 3 after, only the third goes into trailing.
    const size_t textsBefore = rows->info().metadata.texts.size();
    rows->finish();
    const std::vector<imageio::PngText>& texts = rows->info().metadata.texts;
    std::vector<imageio::PngText> trailing;
    if (shape.metadata.texts.size() == textsBefore)
        trailing.assign(texts.begin() + static_cast<std::ptrdiff_t>(textsBefore), texts.end());
    // trailing is a copy, taken while the row reader that owns the texts still exists.
    writer->finish(trailing);
    // IN is closed first: Windows does not replace a file that is open, and OUT may be IN.
    rows.reset();
    // The FILE is closed only after the row reader built on it is gone.
    input.reset();
    output.commit();
    std::printf("%s: %s, image-from-client %s\n", out.c_str(), formatPlacement(g).c_str(),
                formatTransform(g.imageFromClient).c_str());
    return 0;
}

}  // namespace cli
