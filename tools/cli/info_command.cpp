// zempelc info IN: the file as stored, from its header alone.
#include <cstdio>
#include <memory>

#include "args.h"
#include "commands.h"
#include "imageio/formats.h"
#include "imageio/jpegio.h"
#include "imageio/tiffio.h"
#include "input.h"

namespace cli {

// Builds a text description of one image file from what a header-only row reader reports.
// runInfoCommand opens the input, asks openRowReader for its ImageInfo and appends to a single
// string: first the size and sample layout, then details chosen by the file's format. The string
// is printed only once it is complete, so an exception on the way leaves no partial description on
// stdout.
const char kInfoHelp[] =
    "usage: zempelc info IN\n"
    "\n"
    "Describes the file as stored, from its header alone: size, channels or palette, bit depth,\n"
    "format, and for PNG the colour type, interlacing and the chunks before the image data; for JPEG\n"
    "the colour space, sequential or progressive, the markers the tool carries (JFIF, Exif, XMP,\n"
    "ICC_PROFILE) and the decoder's warnings; for TIFF the first page, then a line for every page\n"
    "(numbered from 0, as --page takes them): size, strips or tiles, compression, bits and samples\n"
    "per pixel, photometric and planar configuration.\n";

namespace {

// The cases are PNG's colour type codes; 1 and 5 are not defined there and give "?" like any other
// number.
const char* pngColourName(int type) {
    switch (type) {
        case 0: return "grey";
        case 2: return "RGB";
        case 3: return "palette";
        case 4: return "grey+alpha";
        case 6: return "RGBA";
        default: return "?";
    }
}

}  // namespace

int runInfoCommand(const CommandArgs& args) {
    const Arguments a("info", args, {});
    if (a.help()) {
        std::fputs(kInfoHelp, stdout);
        return 0;
    }
    a.expectCount(1, 1, "IN");
    const std::string& in = a.positional()[0];
    // Declared before the reader and the row reader, so it is destroyed after them: reader is
    // handed the raw FILE pointer and does not own it.
    const InputFile input = openInput(in);
    imageio::Reader reader(input.get(), in);
    imageio::ReadOptions options;
    options.keepStored = true;
    options.headerOnly = true;
    const std::unique_ptr<imageio::RowReader> rows = imageio::openRowReader(reader, options);
    const imageio::ImageInfo& i = rows->info();
    std::string line = in + ": " + std::to_string(i.width) + "x" + std::to_string(i.height) + ", ";
    if (!i.tiff.unreadable.empty()) {
        // Assigned, not appended: the size already in the line is dropped for the reader's own
        // text. The format branches below still run and add to it.
        line = in + ": " + i.tiff.unreadable;
    } else if (i.palette) {
        // The palette holds three bytes per colour, so 768 bytes are reported as 256 colours.
        line += "palette of " + std::to_string(i.metadata.palette.size() / 3) + " colours, " +
                std::to_string(i.bitDepth) + "-bit indices";
    } else {
        line += std::to_string(i.channels) + " channel" + (i.channels == 1 ? "" : "s") + " (" +
                imageio::channelName(i.channels) + "), " + std::to_string(i.bitDepth) + "-bit";
    }
    if (i.format == imageio::FileFormat::Netpbm) {
        line += std::string(", ") + (i.channels == 1 ? "PGM" : "PPM") + ", maxval " + std::to_string(i.maxval);
    } else if (i.format == imageio::FileFormat::Jpeg) {
        line += std::string(", JPEG ") + imageio::jpegColourName(i.colourType) + ", " +
                (i.progressive ? "progressive" : "sequential");
        if (!i.chunks.empty()) {
            line += ", markers:";
            for (const std::string& c : i.chunks) line += " " + c;
        }
        for (const std::string& w : i.warnings) line += "; warning: " + w;
    } else if (i.format == imageio::FileFormat::Tiff) {
        const size_t pages = i.tiff.pages.size();
        line += std::string(", ") + (i.tiff.bigtiff ? "BigTIFF" : "TIFF") + ", " + std::to_string(pages) + " page" +
                (pages == 1 ? "" : "s");
        for (size_t p = 0; p < pages; ++p)
            line += "\n  page " + std::to_string(p) + ": " + imageio::describeTiffPage(i.tiff.pages[p]);
    } else {
        // The final branch takes each format not tested above as PNG, so a new FileFormat needs
        // its own branch before this one.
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

}  // namespace cli
