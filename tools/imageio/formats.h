// The one place a file's format is chosen: by its first bytes when it is
// read, by OUT's extension when it is written. Each format is a reader and
// a writer of its own behind RowReader and RowWriter (netpbm.h, pngio.h)
// and one entry in formats.cpp's table, which gives its name, extensions,
// signature test and the channels its files hold; the messages that list
// the formats are made from that table.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "rowio.h"

namespace imageio {

// Finds the format from the first bytes and reads the header. The reader
// must outlive the RowReader.
std::unique_ptr<RowReader> openRowReader(Reader& reader, const ReadOptions& options);

// The format of the input's first bytes (looked at, not consumed); throws
// for an empty file or one of no known format.
FileFormat inputFormat(Reader& reader);

std::unique_ptr<RowWriter> openRowWriter(std::FILE* fp, FileFormat format, const OutputShape& shape,
                                         const std::string& name);

// The format OUT's extension names (.pgm, .ppm, .pnm, .png, .jpg, .jpeg);
// an unknown extension is a usage error.
FileFormat outputFormat(const std::string& path);

// The format --format names: any output extension without its dot (png,
// pnm, jpeg, ...), in any case; false for an unknown name.
bool formatNamed(const std::string& name, FileFormat* format);
// Those names, "pgm, ppm, ... or jpeg".
std::string formatNames();

// Refuses, before any work, an output the build or the format cannot hold.
void checkOutputPossible(const std::string& path, int channels);
// The same for a format given apart from the path (--format).
void checkOutputPossible(const std::string& path, FileFormat format, int channels);

const char* formatName(FileFormat format);

}  // namespace imageio
