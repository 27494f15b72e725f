// The formats' table and the choices made from it.
#include "formats.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "jpegio.h"
#include "netpbm.h"
#include "pngio.h"
#include "tiffio.h"

namespace imageio {

namespace {

// Maps a file's first bytes, an output extension or a format name to one row of a constant table,
// and calls that row's functions to do the format's work. For input, formatOfInput peeks at the
// bytes and the row's openReader then takes over the same Reader. For output, outputFormat or
// formatNamed yields a FileFormat, which checkOutputPossible and openRowWriter turn back into a
// row through formatOf. An unknown output extension is thrown as a usage error and unrecognised
// input as a file error, while formatNamed just returns false.
struct Format {
    FileFormat format;
    const char* name;        // "PNG"
    const char* readsAs;     // how the bad-magic message names its files
    // Each entry needs its leading dot and exactly one space between entries, since
    // knownExtensions cuts at every space and can drop the first character.
    const char* extensions;  // of output files, lower case, space-separated
    bool (*recognises)(const unsigned char* head, size_t n);
    std::unique_ptr<RowReader> (*openReader)(Reader& reader, const ReadOptions& options);
    std::unique_ptr<RowWriter> (*openWriter)(std::FILE* fp, const OutputShape& shape, const std::string& name);
    // An empty result means the format accepts the output; other text becomes the error message.
    std::string (*refusal)(const std::string& extension, int channels);
};

// Gives openNetpbmReader the table's signature; the options are dropped here.
std::unique_ptr<RowReader> netpbmReader(Reader& reader, const ReadOptions&) { return openNetpbmReader(reader); }

// Signatures do not overlap, so the order is only the messages' order.
const Format kFormats[] = {
    {FileFormat::Netpbm, "Netpbm", "binary PGM/PPM", ".pgm .ppm .pnm", isNetpbmSignature, netpbmReader,
     openNetpbmWriter, netpbmRefusal},
    {FileFormat::Png, "PNG", "PNG", ".png", isPngSignature, openPngReader, openPngWriter, pngRefusal},
    {FileFormat::Jpeg, "JPEG", "JPEG", ".jpg .jpeg", isJpegSignature, openJpegReader, openJpegWriter, jpegRefusal},
    {FileFormat::Tiff, "TIFF", "TIFF", ".tif .tiff", isTiffSignature, openTiffReader, openTiffWriter, tiffRefusal},
};

const Format& formatOf(FileFormat format) {
    for (const Format& f : kFormats)
        if (f.format == format) return f;
    // Reached only for a value with no row in the table, which then counts as Netpbm.
    return kFormats[0];
}

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "out.d/image" has no extension while
    // "a/b.PNG" gives ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool hasExtension(const Format& f, const std::string& ext) {
    // The padding spaces make the search match whole entries: ".jp" is not found in " .jpg .jpeg
    // ".
    const std::string list = std::string(" ") + f.extensions + " ";
    return !ext.empty() && list.find(" " + ext + " ") != std::string::npos;
}

// "a, b or c".
std::string listed(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) s += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return s;
}

}  // namespace

namespace {

const Format& formatOfInput(Reader& reader) {
    unsigned char head[8];
    // A file shorter than the buffer gives a smaller n, which each signature test receives to
    // bound its reads.
    const size_t n = reader.peek(head, sizeof head);
    if (n == 0) throw fileError(reader.name(), "empty file");
    std::vector<std::string> names;
    for (const Format& f : kFormats) {
        if (f.recognises(head, n)) return f;
        names.push_back(f.readsAs);
    }
    throw fileError(reader.name(), "not a " + listed(names) + " file (bad magic)");
}

}  // namespace

FileFormat inputFormat(Reader& reader) { return formatOfInput(reader).format; }

std::unique_ptr<RowReader> openRowReader(Reader& reader, const ReadOptions& options) {
    const Format& f = formatOfInput(reader);
    // Only TIFF files have pages.
    if (options.page != 0 && f.format != FileFormat::Tiff)
        throw fileError(reader.name(),
                        std::string("a ") + f.name + " file has no page " + std::to_string(options.page));
    return f.openReader(reader, options);
}

std::unique_ptr<RowWriter> openRowWriter(std::FILE* fp, FileFormat format, const OutputShape& shape,
                                         const std::string& name) {
    return formatOf(format).openWriter(fp, shape, name);
}

namespace {

// Every output extension, in the table's order; `dots` false drops the dots.
std::vector<std::string> knownExtensions(bool dots) {
    std::vector<std::string> known;
    for (const Format& f : kFormats) {
        const std::string list = f.extensions;
        for (size_t at = 0, space = 0; at < list.size(); at = space + 1) {
            // The clamp ends the last entry at the list's end, where find gives npos. For ".jpg
            // .jpeg", space is 4 and then 10, so at becomes 11 and the loop stops.
            space = std::min(list.find(' ', at), list.size());
            known.push_back(list.substr(at + (dots ? 0 : 1), space - at - (dots ? 0 : 1)));
        }
    }
    return known;
}

}  // namespace

FileFormat outputFormat(const std::string& path) {
    const std::string ext = lowerExtension(path);
    for (const Format& f : kFormats)
        if (hasExtension(f, ext)) return f.format;
    throw usageError(path + ": unknown output format '" + ext + "' (use " + listed(knownExtensions(true)) + ")");
}

bool formatNamed(const std::string& name, FileFormat* format) {
    // The added dot lets a bare name use the extension lookup: "PNG" becomes ".png", but ".png"
    // becomes "..png" and is unknown.
    std::string ext = "." + name;
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Format& f : kFormats) {
        if (hasExtension(f, ext)) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

std::string formatNames() { return listed(knownExtensions(false)); }

void checkOutputPossible(const std::string& path, int channels) {
    checkOutputPossible(path, outputFormat(path), channels);
}

void checkOutputPossible(const std::string& path, FileFormat format, int channels) {
    const Format& f = formatOf(format);
    // The path's own extension is passed even when the format was chosen separately, so the two
    // may disagree or the extension may be empty.
    const std::string refused = f.refusal(lowerExtension(path), channels);
    if (!refused.empty()) throw fileError(path, refused);
}

const char* formatName(FileFormat format) { return formatOf(format).name; }

}  // namespace imageio
