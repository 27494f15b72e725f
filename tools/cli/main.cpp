// The zempelc command: finds the command, runs it and turns every failure
// into one line on stderr. Exit status 0 on success, 1 for a failure, 2 for
// a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "imageio/jpegio.h"
#include "imageio/pngio.h"
#include "imageio/tiffio.h"

#ifndef ZEMPELC_VERSION
// Stands in when the build defines no version. A definition given by the build must be a C string
// too, since --version prints it with %s.
#  define ZEMPELC_VERSION "unknown"
#endif

namespace {

using imageio::usageError;

// Takes the command line apart and hands the work to one function per command. main copies the
// arguments and calls dispatch, which answers the global help and version requests itself and
// looks up other words in kCommands, passing on the arguments that follow the name. Commands
// report failure by throwing, and main's handlers choose the message and the exit status. Normal
// output goes through buffered stdout, which main flushes before it trusts a returned status.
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
    "palette; 1 to 16 bit) when built with libpng, JPEG (8-bit grey, YCbCr, RGB; baseline and\n"
    "progressive) when built with libjpeg, and TIFF (8 and 16 bit grey, grey+alpha, RGB, RGBA, 8-bit\n"
    "palette; strips or tiles, classic or BigTIFF, any compression libtiff decodes) when built with\n"
    "libtiff. The input format is found from the file's contents, the output format from OUT's\n"
    "extension (.pgm, .ppm, .pnm, .png, .jpg, .jpeg, .tif, .tiff) or --format. Each channel (each\n"
    "byte of a 16-bit channel) is processed as a plane of its own, a band of rows at a time.\n"
    "expand, transpose and sample keep a palette PNG a palette PNG and 1/2/4-bit grey at its depth\n"
    "when writing PNG; PNG chunks (pHYs scaled, gAMA, cHRM, sRGB, iCCP, sBIT, eXIf, text) are carried\n"
    "from PNG to PNG; the ICC profile, EXIF and XMP (JFIF density scaled) from JPEG to JPEG, and\n"
    "the ICC profile between PNG and JPEG; TIFF to TIFF keeps the palette, resolution (scaled), ICC\n"
    "profile, alpha and text tags; between PNG and TIFF the density goes across (scaled), and PNG's\n"
    "ICC profile to TIFF. average works on 8-bit images only.\n"
    "\n"
    "Options of expand, transpose, sample and average:\n"
    "  --offset X,Y       the source image's offset (default 0,0)\n"
    "  --compression N    zlib level 0-9 for PNG output (default: libpng's, 6); for TIFF output none\n"
    "                     (default), deflate, lzw, zstd, jpeg, or 0-9 for deflate at that level\n"
    "  --quality Q        JPEG quality 1-100 of TIFF's jpeg compression (default 90)\n"
    "  --tile W H         tiled TIFF output, tiles of W x H (multiples of 16; default: strips)\n"
    "  --bigtiff          BigTIFF output (chosen anyway when the file may pass 4 GiB)\n"
    "  --page N           the page of a multi-page TIFF input, numbered from 0 (default 0)\n"
    "  --png-filter NAME  PNG row filter: up (default: fast, and small for enlarged images), none,\n"
    "                     sub, average, paeth, or adaptive (libpng's choice per row: smallest, slowest)\n"
    "  --quality Q        JPEG quality 1-100 (default 90)\n"
    "  --format NAME      OUT's format whatever its extension: png, pnm, jpeg (or pgm, ppm, jpg)\n"
    "  --force, -f        replace OUT even when it is read-only\n"
    "  --max-output SIZE  refuse, before writing, a result of more than SIZE bytes of samples\n"
    "                     (K, M, G or T: powers of 1024; default 64G, 0 for no limit)\n"
    "  --quiet, -q        no progress line (it is shown only on a terminal, after a second)\n"
    "  --threads N        threads of each call and of PNG, JPEG and TIFF deflate/zstd output's\n"
    "                     compression, 0-64, 0 for one per hardware thread (default 1)\n"
    "\n"
    "OUT is written to a temporary file beside it and replaced only when complete; OUT may be IN.\n"
    "The new OUT keeps the old one's mode and owner; a symbolic link as OUT has its target replaced;\n"
    "a read-only OUT is refused unless --force is given. A result that cannot fit in the free space\n"
    "of OUT's file system is refused before anything is written.\n"
    "Limits: width and height up to 2147483647 and rows of at most 256 MiB (input and result);\n"
    "interlaced PNGs are read whole, up to 256 MiB, and progressive JPEGs' coefficients up to\n"
    "256 MiB; a TIFF strip or row of tiles up to 256 MiB; JPEG output up to 65500 pixels a side;\n"
    "average needs B rows at once, up to 1 GiB;\n"
    "transpose keeps the image in a scratch file beside OUT while it works.\n"
    "\n"
    "Exit status: 0 on success, 1 when an operation or a file fails, 2 for a usage error.\n";

// One row of the command table. run gets the arguments after the command's name, and its return
// value becomes the exit status unless the final flush of stdout fails.
struct Command {
    const char* name;
    const char* help;
    int (*run)(const cli::CommandArgs& args);
};

// This and the next three wrappers fix the operation and its name, giving runOperationCommand the
// one-parameter signature that Command::run needs.
int expand(const cli::CommandArgs& args) { return cli::runOperationCommand(cli::Operation::Expand, "expand", args); }
int transpose(const cli::CommandArgs& args) {
    return cli::runOperationCommand(cli::Operation::Transpose, "transpose", args);
}
int sample(const cli::CommandArgs& args) { return cli::runOperationCommand(cli::Operation::Sample, "sample", args); }
int average(const cli::CommandArgs& args) {
    return cli::runOperationCommand(cli::Operation::Average, "average", args);
}

// Both dispatch and "help COMMAND" search this table, so one row makes a command runnable and
// gives it a help page. The summary in kToolHelp is separate text and has to be kept in step by
// hand.
const Command kCommands[] = {
    {"expand", cli::kExpandHelp, expand},          {"transpose", cli::kTransposeHelp, transpose},
    {"sample", cli::kSampleHelp, sample},          {"average", cli::kAverageHelp, average},
    {"info", cli::kInfoHelp, cli::runInfoCommand}, {"pyramid", cli::kPyramidHelp, cli::runPyramidCommand},
    {"demo", cli::kDemoHelp, cli::runDemoCommand},
};

// The comparison is exact and case-sensitive: "Expand" or "exp" finds nothing and gives null. A
// pointer that is returned points into the static table, so it stays valid while the program runs.
const Command* commandNamed(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// For "expand 2 3 in.png out.png", command is "expand" and rest holds the four words after it.
// Misuse leaves by exception; a normal return is 0 or the status of the command that ran.
int dispatch(const std::vector<std::string>& args) {
    if (args.empty()) throw usageError("no command given (try 'zempelc --help', or 'zempelc demo' to see it work)");
    const std::string& command = args[0];
    // begin() + 1 needs at least one element, which the throw above guarantees.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only the first word is tested here. In "expand --help" the option lands in rest, and the
    // command itself answers it.
    if (command == "--help" || command == "-h") {
        std::fputs(kToolHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        // The c_str() pointers may come from temporary strings; these live until the end of the
        // full expression, so they are still valid while printf runs.
        std::printf(
            "zempelc %s (%s, %s, %s)\n", ZEMPELC_VERSION,
            imageio::pngSupported() ? imageio::pngDescription().c_str() : "no PNG support: binary PGM/PPM only",
            imageio::jpegDescription().c_str(), imageio::tiffDescription().c_str());
        return 0;
    }
    if (command == "help") {
        if (rest.empty()) {
            std::fputs(kToolHelp, stdout);
            return 0;
        }
        const Command* c = commandNamed(rest[0]);
        if (!c || rest.size() > 1) throw usageError("help: unknown command '" + rest[0] + "'");
        std::fputs(c->help, stdout);
        return 0;
    }
    // Reached only after the built-in words, so a table row named "help" or "--version" would
    // never be run from here.
    if (const Command* c = commandNamed(command)) return c->run(rest);
    // The leading dash only selects the wording, as both throws are usage errors. An empty
    // argument gets the second message.
    if (!command.empty() && command[0] == '-') throw usageError("unknown option '" + command + "'");
    throw usageError("unknown command '" + command + "' (see zempelc --help)");
}

}  // namespace

// argv[0] is left out of args, so args[0] is the command. std::bad_alloc derives from
// std::exception, so its handler has to stand before the general one to be reached.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const int status = dispatch(args);
        // stdout is buffered, so a full disk or a closed descriptor may show only at this flush.
        // Without the check, a command whose output was lost would still exit with its success
        // status.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "zempelc: cannot write to standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    } catch (const imageio::Error& e) {
        // Pushes out what was already printed, so that it comes before the error line when both
        // streams go to the same place. Its result is ignored because the run has already failed.
        std::fflush(stdout);
        std::fprintf(stderr, "zempelc: %s\n", e.what());
        // The exception carries its own status, which is how a usage error and a failed operation
        // end differently through one handler.
        return e.exitStatus();
    } catch (const std::bad_alloc&) {
        // The text is fixed, so reporting the failure builds no string while memory is short.
        std::fprintf(stderr, "zempelc: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zempelc: %s\n", e.what());
        return 1;
    }
}
