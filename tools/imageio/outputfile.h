// Output files: output goes to a temporary file beside OUT that replaces OUT
// only once it is complete.
#pragma once

#include <cstdio>
#include <string>

#include "raster.h"
#include "rowio.h"

namespace imageio {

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
    // A scratch file for reading and writing beside OUT's target, already
    // removed from its directory.
    std::FILE* openScratch();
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

// A whole file at once, in the format OUT's extension names, for files the
// tool makes itself.
void writeImageFile(OutputFile& out, const Raster& raster);
void writeImageFile(const std::string& path, const Raster& raster);

}  // namespace imageio
