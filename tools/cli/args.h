// The one argument parser of every command. A command lists the options it
// takes; the parser splits its arguments into those and the positional
// ones: `--name VALUE` and `--name=VALUE` alike, flags by their long name or
// one-letter alias, `--help`/`-h` for every command, `--` ends the options,
// and `-` or a negative number is positional. Every refusal is a usage
// error naming the command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/error.h"
#include "imageio/rowio.h"

namespace cli {

struct Option {
    const char* name;   // "--threads"
    const char* alias;  // "-q", or nullptr
    bool takesValue;
    bool twoValues = false;  // `--name A B` (or `--name=A B`), held as "A B"
};

// What every command that writes images takes: --force, --quiet,
// --compression, --png-filter, --threads, --quality (JPEG output, TIFF's
// JPEG compression), --format, --max-output, and for TIFF output --tile and
// --bigtiff.
extern const std::vector<Option> kOutputOptions;
// What every command that reads an image file takes: --page.
extern const std::vector<Option> kInputOptions;

class Arguments {
public:
    Arguments(std::string command, const std::vector<std::string>& args, const std::vector<Option>& accepted);
    const std::string& command() const { return command_; }
    bool help() const { return help_; }
    const std::vector<std::string>& positional() const { return positional_; }
    // Refuses a number of positional arguments outside [low, high].
    void expectCount(size_t low, size_t high, const char* shape) const;
    // Whether the flag or option was given.
    bool given(const char* name) const;
    // The option's value, empty when not given.
    std::string value(const char* name) const;
    // The option's value as an integer in [low, high], `fallback` when not
    // given.
    int32_t integer(const char* name, int64_t low, int64_t high, int32_t fallback) const;
    // --offset X,Y into x and y, which keep their values when it is not given.
    void offset(int32_t* x, int32_t* y) const;
    // --max-output SIZE in bytes: a whole number with an optional K, M, G or
    // T (powers of 1024), 0 for no limit; `fallback` when not given.
    int64_t maxOutput(int64_t fallback) const;
    // --png-filter as libpng's filter bits, up when not given.
    int pngFilter() const;
    // --compression (a name, or a zlib level for deflate), --quality,
    // --tile W H and --bigtiff as TIFF output's storage; --tile and
    // --bigtiff are refused when OUT is not TIFF (--compression is PNG's
    // zlib level there, --quality other formats' own).
    imageio::TiffOutput tiffOutput(bool outputIsTiff) const;

private:
    std::string command_;
    bool help_ = false;
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::string>> given_;  // name, value ("" for a flag)
};

// A whole decimal int32 in [low, high]; anything else is refused.
bool parseInt(const std::string& s, int64_t low, int64_t high, int32_t* out);

// A factor or step, 1 to 2147483647.
int32_t parseFactor(const std::string& command, const std::string& s);

}  // namespace cli
