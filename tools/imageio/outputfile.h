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
    // The file that is replaced (symbolic links followed).
    const std::string& target() const { return target_; }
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

// A folder that replaces OUT only once it is complete: everything is
// written into a temporary folder beside OUT's final target (directory()),
// which commit() renames to OUT. An existing OUT is refused unless `force`
// is set (an empty folder counts as none), and is then replaced whole: it
// moves aside, the new folder takes its name, and the old one is removed.
// Dropped without commit(), or on SIGINT, SIGTERM or SIGHUP, the temporary
// folder is removed with everything in it.
class OutputTree {
public:
    OutputTree(const std::string& path, bool force);
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;
    // Where the files go until commit().
    const std::string& directory() const { return tmp_; }
    const std::string& name() const { return path_; }
    // The folder OUT finally names (symbolic links followed).
    const std::string& target() const { return target_; }
    void commit();

private:
    void discard();
    std::string path_;
    std::string target_;
    std::string tmp_;
};

// Refuses (file error "PATH: is a directory") a folder given as OUT, before
// its name is read for a format.
void refuseDirectory(const std::string& path);

// How much a result takes: its decoded samples, the least bytes any file of
// them can take in the format it is written in, and scratch space it needs
// beside OUT while it is made.
struct ResultSize {
    int64_t samples = 0;
    int64_t leastFile = 0;
    int64_t scratch = 0;
};

// The result of `shape` written as `format`. An uncompressed file is its
// samples; a compressed one at least its samples over the codec's largest
// ratio (deflate's 1032:1, which JPEG never passes either; LZW's 2048:1 and
// zstd's 32768:1 bounds above what they reach).
ResultSize resultSize(FileFormat format, const OutputShape& shape);

// The default of --max-output: results of more decoded samples are refused
// unless a larger limit is given.
constexpr int64_t kDefaultMaxOutput = int64_t{64} << 30;

// Refuses (naming both sizes), before anything is written, a result whose
// least file and scratch space exceed the free space of the file system
// that holds `target` (when it can be told), or whose samples exceed
// `maxOutput` (0: no limit). `name` is OUT as the user gave it.
void checkResultFits(const std::string& name, const std::string& target, const ResultSize& size, int64_t maxOutput);

// Bytes as "12.3 GiB" (or "123 bytes").
std::string describeBytes(int64_t bytes);

// A whole file at once, in the format OUT's extension names, for files the
// tool makes itself.
void writeImageFile(OutputFile& out, const Raster& raster);
void writeImageFile(const std::string& path, const Raster& raster);

}  // namespace imageio
