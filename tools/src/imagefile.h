// Reading and writing image files: the input format is found from the file's
// first bytes, the output format from OUT's extension. Output goes to a
// temporary file beside OUT that replaces OUT only once it is complete.
#pragma once

#include <cstdio>
#include <string>

#include "raster.h"

namespace cli {

enum class FileFormat { Netpbm, Png };

struct ImageFile {
    Raster raster;
    FileFormat format = FileFormat::Netpbm;
};

// Serves a file's bytes, the first few of them from a look-ahead buffer, so
// that the format can be found without seeking.
class Reader {
public:
    Reader(std::FILE* fp, std::string name) : fp_(fp), name_(std::move(name)) {}
    // Reads up to n bytes of look-ahead; returns how many there were.
    size_t peek(unsigned char* out, size_t n);
    // The next byte, or -1 at the end of the file.
    int get();
    // Up to n bytes; fewer only at the end of the file.
    size_t read(void* out, size_t n);
    const std::string& name() const { return name_; }

private:
    void checkError();
    std::FILE* fp_;
    std::string name_;
    unsigned char ahead_[8] = {};
    size_t aheadLength_ = 0;
    size_t aheadPosition_ = 0;
};

ImageFile readImageFile(const std::string& path);

// The format OUT's extension names (.pgm, .ppm, .pnm or .png); an unknown
// extension is a usage error.
FileFormat outputFormat(const std::string& path);

// Refuses, before any work, an output the build or the format cannot hold.
void checkOutputPossible(const std::string& path, int channels);

// The file that will replace OUT. Created as a temporary beside OUT's final
// target (symbolic links are followed, so the link stays and its target is
// replaced); commit() gives it OUT's mode (and owner where the system
// permits) and renames it over the target, so a hard link to the old OUT
// keeps the old bytes. Dropped without commit(), or on SIGINT, SIGTERM or
// SIGHUP, the temporary is removed. An existing OUT that is read-only is
// refused unless `force` is set.
class OutputFile {
public:
    OutputFile(const std::string& path, bool force);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    std::FILE* stream() const { return fp_; }
    const std::string& name() const { return path_; }
    void commit();

private:
    void discard();
    std::string path_;    // as the user gave it, for messages
    std::string target_;  // the file that is replaced
    std::string tmp_;
    std::FILE* fp_ = nullptr;
#ifndef _WIN32
    // The replaced file's mode and owner, given to the new one.
    bool existed_ = false;
    unsigned mode_ = 0;
    long owner_ = -1, group_ = -1;
#endif
};

void writeImageFile(OutputFile& out, const Raster& raster);
// A whole file at once, for files the tool makes itself.
void writeImageFile(const std::string& path, const Raster& raster);

const char* formatName(FileFormat format);

// Writes all of the bytes or throws naming the file.
void writeBytes(std::FILE* fp, const void* data, size_t n, const std::string& name);

}  // namespace cli
