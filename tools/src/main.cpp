// The zempelc command: parses the command line, runs one command and turns
// every failure into one line on stderr. Exit status 0 on success, 1 for a
// failure, 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bands.h"
#include "demo.h"
#include "imagefile.h"
#include "planes.h"
#include "pngio.h"
#include "progress.h"
#include "pyramid_command.h"

#ifndef ZEMPELC_VERSION
// Must be a string literal when the build defines it, since it is printed with %s.
#  define ZEMPELC_VERSION "unknown"
#endif

namespace {

using cli::Error;
using cli::usageError;

// The ranges and defaults quoted here are plain text. Those for --threads and --compression repeat
// the bounds in runOperation, and both places have to change together.
const char kToolHelp[] =
    "zempelc: integer-factor geometric pixel operations on image files\n"
    "\n"
    "usage:\n"
    "  zempelc expand A B IN OUT [--offset X,Y]     replicate each pixel into an A x B block\n"
    "  zempelc transpose IN OUT [--offset X,Y]      exchange rows and columns\n"
    "  zempelc sample A B IN OUT [--offset X,Y]     keep one pixel of each A x B block (8 or 16 bit)\n"
    "  zempelc average A B IN OUT [--offset X,Y]    mean of each whole A x B block\n"
    "  zempelc info IN                              size, channels and bit depth\n"
    "  zempelc pyramid IN OUTDIR [options]          Deep Zoom or Z/X/Y tiles of 2 x 2 averaged levels\n"
    "  zempelc demo [--runs N] [DIR]                run everything on a built-in chart, into DIR\n"
    "  zempelc help [COMMAND], zempelc COMMAND --help, zempelc --version\n"
    "\n"
    "Files: binary PGM (P5) and PPM (P6), maxval up to 65535, and PNG (grey, grey+alpha, RGB, RGBA,\n"
    "palette; 1 to 16 bit) when built with libpng. The input format is found from the file's\n"
    "contents, the output format from OUT's extension (.pgm, .ppm, .pnm, .png). Each channel (each\n"
    "byte of a 16-bit channel) is processed as a plane of its own, a band of rows at a time.\n"
    "expand, transpose and sample keep a palette PNG a palette PNG and 1/2/4-bit grey at its depth\n"
    "when writing PNG; PNG chunks (pHYs scaled, gAMA, cHRM, sRGB, iCCP, sBIT, text) are carried\n"
    "from PNG to PNG. average works on 8-bit images only.\n"
    "\n"
    "Options of expand, transpose, sample and average:\n"
    "  --offset X,Y       the source image's offset (default 0,0)\n"
    "  --compression N    zlib level 0-9 for PNG output (default: libpng's, 6)\n"
    "  --png-filter NAME  PNG row filter: up (default: fast, and small for enlarged images), none,\n"
    "                     sub, average, paeth, or adaptive (libpng's choice per row: smallest, slowest)\n"
    "  --force, -f        replace OUT even when it is read-only\n"
    "  --quiet, -q        no progress line (it is shown only on a terminal, after a second)\n"
    "  --threads N        threads of each call, 0-64, 0 for one per hardware thread (default 1)\n"
    "\n"
    "OUT is written to a temporary file beside it and replaced only when complete; OUT may be IN.\n"
    "The new OUT keeps the old one's mode and owner; a symbolic link as OUT has its target replaced;\n"
    "a read-only OUT is refused unless --force is given.\n"
    "Limits: width and height up to 2147483647 and rows of at most 256 MiB (input and result);\n"
    "interlaced PNGs are read whole, up to 256 MiB; average needs B rows at once, up to 1 GiB;\n"
    "transpose keeps the image in a scratch file beside OUT while it works.\n"
    "\n"
    "Exit status: 0 on success, 1 when an operation or a file fails, 2 for a usage error.\n";

// Both members point to string literals, so entries own nothing and commandHelp may hand the text
// out for the whole run.
struct CommandHelp {
    const char* name;
    const char* text;
};

// The name is the word typed on the command line. pyramid has no entry because its text is a
// constant of its own, which commandHelp adds.
const CommandHelp kCommandHelp[] = {
    {"expand",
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
     "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n"},
    {"transpose",
     "usage: zempelc transpose IN OUT [--offset X,Y]\n"
     "\n"
     "Transposition with qip_pelTransposeWindow8: destination pixel (u, v) takes source pixel (v, u), so a\n"
     "W x H image becomes H x W. The image goes through a scratch file beside OUT (as many bytes as\n"
     "the image's samples), so memory stays small for any size.\n"
     "\n"
     "  --offset X,Y   the source image's offset, default 0,0; the result's offset is (Y, X)\n"
     "\n"
     "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n"},
    {"sample",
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
     "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n"},
    {"average",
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
     "Prints OUT's size, offset and image-from-client transform [m11 m12 m21 m22 tx ty].\n"},
    {"info",
     "usage: zempelc info IN\n"
     "\n"
     "Describes the file as stored, from its header alone: size, channels or palette, bit depth,\n"
     "format, and for PNG the colour type, interlacing and the chunks before the image data.\n"},
    {"demo",
     "usage: zempelc demo [--runs N] [DIR]\n"
     "\n"
     "Makes a test chart in memory (fine lines, checkerboards, rings, ramps, gradients, a zone plate),\n"
     "runs every operation on it with several factor pairs, writes the chart, each result and a\n"
     "contact sheet of them all to DIR (default zempelc-demo/, created if missing), and prints a\n"
     "table of each call's geometry, time and throughput, then the files written.\n"
     "\n"
     "  --runs N   time each call over exactly N runs (default: as many as fit in 25 ms, at least 3)\n"},
};

// Returns null for an unknown name. The run functions pass the result straight to fputs, so a
// command that shows its help this way needs an entry in the table.
const char* commandHelp(const std::string& name) {
    for (const CommandHelp& c : kCommandHelp)
        if (name == c.name) return c.text;
    if (name == "pyramid") return cli::kPyramidHelp;
    return nullptr;
}

// A whole decimal int32 in [low, high]; anything else is refused.
bool parseInt(const std::string& s, int64_t low, int64_t high, int32_t* out) {
    // Twelve characters are enough for any int32 with its sign ("-2147483648" has 11) and keep the
    // sum below far from overflowing int64. Longer zero-padded numbers are refused too.
    if (s.empty() || s.size() > 12) return false;
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    // A sign alone is not a number.
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        // Spaces, a decimal point, hex and exponents all end here, so "0x10" and "1e3" are refused
        // and not read in part.
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    // The sign is applied in 64 bits, which lets the lowest int32 through: 2147483648 fits here
    // and becomes -2147483648.
    if (s[0] == '-') v = -v;
    // On any refusal *out keeps its old value, so a caller's default survives a failed parse.
    if (v < low || v > high) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Zero and negative factors are refused here, so the operations receive only values of at least 1.
int32_t parseFactor(const std::string& command, const std::string& s) {
    int32_t v = 0;
    if (!parseInt(s, 1, INT32_MAX, &v))
        throw usageError(command + ": bad factor '" + s + "': must be an integer from 1 to 2147483647");
    return v;
}

void parseOffset(const std::string& command, const std::string& s, cli::OperationRequest* request) {
    // Only the first comma splits. "3,-4" gives 3 and -4, while "1,2,3" leaves "2,3" for Y, which
    // parseInt refuses because of the comma.
    const size_t comma = s.find(',');
    if (comma == std::string::npos || !parseInt(s.substr(0, comma), INT32_MIN, INT32_MAX, &request->offsetX) ||
        !parseInt(s.substr(comma + 1), INT32_MIN, INT32_MAX, &request->offsetY))
        throw usageError(command + ": bad --offset '" + s + "': must be X,Y with 32-bit integers");
}

// The command's arguments split into options and positional ones.
struct Arguments {
    std::vector<std::string> positional;
    bool help = false;
    bool force = false;
    bool quiet = false;
    std::string offset;  // empty when not given
    // As with offset, an empty string means not given. That is unambiguous because parseArguments
    // refuses an option with an empty value.
    std::string runs;
    std::string compression;
    std::string pngFilter;
    std::string threads;
};

// Lets "-3" pass as a positional argument, so that a negative factor is reported as a bad factor
// and not as an unknown option.
bool looksLikeNumber(const std::string& s) { return s.size() > 1 && s[0] == '-' && s[1] >= '0' && s[1] <= '9'; }

// What a command accepts besides its positional arguments.
struct Accepts {
    bool offset = false;
    bool runs = false;
    // Also admits --png-filter.
    bool output = false;  // --force, --quiet, --compression, --threads
};

// Walks the arguments once; options and positional ones may be mixed in any order, and a repeated
// option keeps its last value. Values are stored as text, and the command checks them later.
Arguments parseArguments(const std::string& command, const std::vector<std::string>& args, Accepts accepts) {
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as positional. After "--" everything does, which
        // is how a file whose name begins with a dash can be given.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-" || looksLikeNumber(a)) {
            parsed.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help, so a later unknown option is still an error. The
            // commands test this flag before they count arguments, so help needs no file names.
            parsed.help = true;
            continue;
        }
        if (accepts.output && (a == "--force" || a == "-f")) {
            parsed.force = true;
            continue;
        }
        if (accepts.output && (a == "--quiet" || a == "-q")) {
            parsed.quiet = true;
            continue;
        }
        // With "--offset=1,2" eq is 8, the name is "--offset" and the value "1,2". Without an
        // equals sign substr gets npos and the name is the whole argument.
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        // Stays null for an unknown option, for one this command does not accept, and for a flag
        // written with a value, such as "--quiet=1"; all three get the same message.
        std::string* target = nullptr;
        if (name == "--offset" && accepts.offset) target = &parsed.offset;
        if (name == "--runs" && accepts.runs) target = &parsed.runs;
        if (name == "--compression" && accepts.output) target = &parsed.compression;
        if (name == "--png-filter" && accepts.output) target = &parsed.pngFilter;
        if (name == "--threads" && accepts.output) target = &parsed.threads;
        if (!target) throw usageError(command + ": unknown option '" + a + "'");
        // Without an equals sign the next argument is taken as it stands, even if it begins with a
        // dash, so "--offset -3,4" works.
        if (eq != std::string::npos) {
            *target = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            *target = args[++i];
        } else {
            throw usageError(command + ": " + name + " needs a value");
        }
        // Catches "--offset=" and an empty next argument, which would otherwise look like an
        // option that was not given.
        if (target->empty()) throw usageError(command + ": " + name + " needs a value");
    }
    return parsed;
}

// Both bounds are inclusive; a fixed count passes the same number twice.
void expectCount(const std::string& command, const Arguments& a, size_t low, size_t high, const char* shape) {
    if (a.positional.size() < low || a.positional.size() > high)
        throw usageError(command + ": expects " + shape + " (see zempelc " + command + " --help)");
}

struct FileCloser {
    // unique_ptr does not call this for null. The result of fclose can be ignored because these
    // streams are opened for reading only.
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

InputFile openInput(const std::string& path) {
    errno = 0;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) throw cli::fileError(path, std::string("cannot open: ") + std::strerror(errno));
    return InputFile(fp);
}

// Bands of about this many bytes; ZEMPELC_BAND_BYTES changes it (tests use
// it to run small images through many bands).
int64_t bandBytes() {
    const char* v = std::getenv("ZEMPELC_BAND_BYTES");
    int32_t n = 0;
    // A missing or malformed value is not an error: it falls through to the default below.
    if (v && parseInt(v, 1, INT32_MAX, &n)) return n;
    return cli::BandOptions{}.bandBytes;
}

// Everything that can be judged from the command line is checked before a file is touched. Then
// the output, the input, the plan and the writer are set up in turn, and OUT changes only in the
// commit near the end.
int runOperation(cli::Operation operation, const std::string& command, const std::vector<std::string>& args) {
    const Arguments a = parseArguments(command, args, Accepts{true, false, true});
    if (a.help) {
        std::fputs(commandHelp(command), stdout);
        return 0;
    }
    cli::OperationRequest request;
    request.operation = operation;
    // The index of IN among the positional arguments: 0 for transpose, 2 for the others, whose
    // factors come first. OUT follows it.
    size_t next = 0;
    if (operation == cli::Operation::Transpose) {
        expectCount(command, a, 2, 2, "IN OUT");
    } else {
        expectCount(command, a, 4, 4, "A B IN OUT");
        request.a = parseFactor(command, a.positional[0]);
        request.b = parseFactor(command, a.positional[1]);
        next = 2;
    }
    if (!a.offset.empty()) parseOffset(command, a.offset, &request);
    // Stays -1 when the option is absent, a value outside 0 to 9 that no user can ask for.
    int32_t compression = -1;
    if (!a.compression.empty() && !parseInt(a.compression, 0, 9, &compression))
        throw usageError(command + ": bad --compression '" + a.compression + "': must be an integer from 0 to 9");
    // A negative result means the name is unknown; the test below relies on that.
    const int pngFilter = a.pngFilter.empty() ? cli::kPngFilterUp : cli::pngFilterNamed(a.pngFilter);
    if (pngFilter < 0)
        throw usageError(command + ": bad --png-filter '" + a.pngFilter +
                         "': must be none, sub, up, average, paeth or adaptive");
    // 0 is accepted and handed on as it is; the count of hardware threads is not looked up here.
    int32_t threads = 1;
    if (!a.threads.empty() && !parseInt(a.threads, 0, 64, &threads))
        throw usageError(command + ": bad --threads '" + a.threads + "': must be an integer from 0 to 64");
    const std::string& in = a.positional[next];
    const std::string& out = a.positional[next + 1];
    // An unknown extension is a usage error, found before any work.
    const cli::FileFormat outFormat = cli::outputFormat(out);

    // Created before the input is opened, so a read-only or unreachable OUT fails at once. It is
    // declared before the writer and so destroyed after it, which keeps the stream open for as
    // long as the writer exists. IN may be the same file, since writing goes to the temporary.
    cli::OutputFile output(out, a.force);
    InputFile input = openInput(in);
    cli::Reader reader(input.get(), in);
    cli::ReadOptions options;
    // Only PNG output can keep a palette or a low bit depth. average does not ask for the stored
    // form either, as a mean of palette indices would not be a colour.
    options.keepStored = operation != cli::Operation::Average && outFormat == cli::FileFormat::Png;
    std::unique_ptr<cli::RowReader> rows = cli::openRowReader(reader, options);
    const cli::Geometry g = cli::planGeometry(rows->info(), request, in);
    cli::OutputShape shape = cli::outputShapeFor(rows->info(), request, g, outFormat);
    shape.compression = compression;
    shape.filter = pngFilter;
    // The extension alone was enough for the earlier check; only now is the channel count known,
    // for example RGB for a .pgm. A throw here makes output's destructor remove the temporary.
    cli::checkOutputPossible(out, shape.channels);
    const std::unique_ptr<cli::RowWriter> writer = cli::openRowWriter(output.stream(), outFormat, shape, out);

    cli::Progress progress("zempelc " + command + " " + in, !a.quiet && cli::stderrIsTerminal());
    cli::BandOptions bands;
    bands.bandBytes = bandBytes();
    bands.threads = threads;
    // Both callbacks hold references to locals declared before bands, so they remain valid for as
    // long as bands does.
    bands.openScratch = [&output] { return output.openScratch(); };
    bands.progress = [&progress](double done) { progress.update(done); };
    cli::streamOperation(*rows, request, g, *writer, bands, in);
    // finish may add text chunks that stand after the pixels, so the count before it marks where
    // those begin. With 2 before and 3 after, only the third is trailing.
    const size_t textsBefore = rows->info().metadata.texts.size();
    rows->finish();
    // The later texts are passed on only if the output's shape has as many as were known before.
    // If they were left out of the shape, the counts differ and the trailing ones are left out as
    // well.
    const std::vector<cli::PngText>& texts = rows->info().metadata.texts;
    std::vector<cli::PngText> trailing;
    if (shape.metadata.texts.size() == textsBefore)
        trailing.assign(texts.begin() + static_cast<std::ptrdiff_t>(textsBefore), texts.end());
    // Must come after the last row and before the commit, which closes the stream.
    writer->finish(trailing);
    // IN is closed first: Windows does not replace a file that is open, and OUT may be IN.
    rows.reset();
    // rows went first because it reads through this stream.
    input.reset();
    output.commit();
    // Printed only after the commit, so this line means that OUT has been replaced.
    std::printf("%s: %s, image-from-client %s\n", out.c_str(), cli::formatPlacement(g).c_str(),
                cli::formatTransform(g.imageFromClient).c_str());
    return 0;
}

const char* pngColourName(int type) {
    switch (type) {
        case 0: return "grey";
        case 2: return "RGB";
        case 3: return "palette";
        case 4: return "grey+alpha";
        case 6: return "RGBA";
        // PNG defines no other types; the fallback keeps the line printable whatever number
        // arrives.
        default: return "?";
    }
}

// Builds its line from the reader's header information alone and reads no rows.
int runInfo(const std::vector<std::string>& args) {
    const Arguments a = parseArguments("info", args, Accepts{});
    if (a.help) {
        std::fputs(commandHelp("info"), stdout);
        return 0;
    }
    expectCount("info", a, 1, 1, "IN");
    const std::string& in = a.positional[0];
    const InputFile input = openInput(in);
    cli::Reader reader(input.get(), in);
    cli::ReadOptions options;
    // Without this a palette or a low bit depth could be reported in converted form and not as the
    // file stores it.
    options.keepStored = true;
    options.headerOnly = true;
    const std::unique_ptr<cli::RowReader> rows = cli::openRowReader(reader, options);
    const cli::ImageInfo& i = rows->info();
    std::string line = in + ": " + std::to_string(i.width) + "x" + std::to_string(i.height) + ", ";
    if (i.palette) {
        // The palette holds three bytes per colour, so 768 bytes are 256 colours.
        line += "palette of " + std::to_string(i.metadata.palette.size() / 3) + " colours, " +
                std::to_string(i.bitDepth) + "-bit indices";
    } else {
        line += std::to_string(i.channels) + " channel" + (i.channels == 1 ? "" : "s") + " (" +
                cli::channelName(i.channels) + "), " + std::to_string(i.bitDepth) + "-bit";
    }
    if (i.format == cli::FileFormat::Netpbm) {
        // One channel is named PGM and anything else PPM, following the samples and not the file's
        // extension.
        line += std::string(", ") + (i.channels == 1 ? "PGM" : "PPM") + ", maxval " + std::to_string(i.maxval);
    } else {
        line += ", PNG colour type " + std::to_string(i.colourType) + " (" + pngColourName(i.colourType) + "), " +
                (i.interlaced ? "interlaced" : "not interlaced");
        if (!i.chunks.empty()) {
            line += ", chunks:";
            for (const std::string& c : i.chunks) line += " " + c;
        }
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

int runDemoCommand(const std::vector<std::string>& args) {
    // Only --runs is accepted; output options such as --force are unknown here.
    const Arguments a = parseArguments("demo", args, Accepts{false, true, false});
    if (a.help) {
        std::fputs(commandHelp("demo"), stdout);
        return 0;
    }
    expectCount("demo", a, 0, 1, "at most one DIR");
    // 0 stands for not given, and the user cannot ask for it since the lowest accepted value is 1.
    int32_t runs = 0;
    if (!a.runs.empty() && !parseInt(a.runs, 1, 1000000, &runs))
        throw usageError("demo: bad --runs '" + a.runs + "': must be an integer from 1 to 1000000");
    // The returned value becomes the exit status.
    return cli::runDemo(a.positional.empty() ? "zempelc-demo/" : a.positional[0], runs);
}

// Returns the exit status of the command. Usage errors are thrown, not returned, so that main
// reports them all in one place.
int dispatch(const std::vector<std::string>& args) {
    if (args.empty()) throw usageError("no command given (try 'zempelc --help', or 'zempelc demo' to see it work)");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looked at only as the first word; after a command name, --help is handled by that command's
    // own parsing.
    if (command == "--help" || command == "-h") {
        std::fputs(kToolHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        // The string behind c_str() is a temporary that lives until the end of this statement,
        // long enough for printf.
        std::printf("zempelc %s (%s)\n", ZEMPELC_VERSION,
                    cli::pngSupported() ? cli::pngDescription().c_str() : "no PNG support: binary PGM/PPM only");
        return 0;
    }
    if (command == "help") {
        if (rest.empty()) {
            std::fputs(kToolHelp, stdout);
            return 0;
        }
        const char* text = commandHelp(rest[0]);
        // help takes at most one name, so further words are refused as well.
        if (!text || rest.size() > 1) throw usageError("help: unknown command '" + rest[0] + "'");
        std::fputs(text, stdout);
        return 0;
    }
    if (command == "expand") return runOperation(cli::Operation::Expand, command, rest);
    if (command == "transpose") return runOperation(cli::Operation::Transpose, command, rest);
    if (command == "sample") return runOperation(cli::Operation::Sample, command, rest);
    if (command == "average") return runOperation(cli::Operation::Average, command, rest);
    if (command == "info") return runInfo(rest);
    if (command == "pyramid") return cli::runPyramid(rest);
    if (command == "demo") return runDemoCommand(rest);
    // Gives a mistyped option its own message. The test for empty comes first because command may
    // be an empty argument.
    if (!command.empty() && command[0] == '-') throw usageError("unknown option '" + command + "'");
    throw usageError("unknown command '" + command + "' (see zempelc --help)");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // When an exception reaches the handlers below, the commands' locals have been destroyed,
        // so an unfinished output's temporary is already removed.
        const int status = dispatch(args);
        // Output to a file or a pipe is buffered, so a full disk may show only here. Without this
        // check the run would report success with its text lost.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "zempelc: cannot write to standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    } catch (const Error& e) {
        // Sends out what was already printed, so that it comes before the error when both streams
        // go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "zempelc: %s\n", e.what());
        // The error carries its own status, which is how a usage error ends with 2 and other
        // failures with 1.
        return e.exitStatus();
    } catch (const std::bad_alloc&) {
        // Has its own handler ahead of the std::exception one, which would also match it. The text
        // is fixed, so nothing has to be allocated to report it.
        std::fprintf(stderr, "zempelc: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        // Catches what the standard library throws, so that this too ends in one line and status 1
        // and not in an abort.
        std::fprintf(stderr, "zempelc: %s\n", e.what());
        return 1;
    }
}
