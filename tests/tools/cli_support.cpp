// Test support for the tool: process running, scratch directories, image
// files and the direct library reference.
#include "cli_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef ZEMPELC_CLI_HAVE_PNG
#  include <png.h>
#  include <zlib.h>
#endif

namespace fs = std::filesystem;

namespace clitest {

// A file that cannot be opened gives an empty string rather than an exception. runTool relies on
// this: it reads a peak file that may not exist and treats empty as failure.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream state is tested once, after the write. A failed open leaves the stream bad, so that
// single test covers both steps.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

namespace {

// The strings' addresses, null-terminated, as execv takes them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    // The result points into the caller's strings, so that vector must stay alive and unchanged
    // until execv has run. An empty string still gives a valid pointer, to its terminator.
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

}  // namespace

// Runs the tool under the probe with dir as working directory and waits for it to end. An exit
// status below 128 is returned as it is. Anything else becomes -1: a tool killed by signal 11
// makes the probe exit with 139, which gives -1, and so does a probe that is itself killed.
RunResult runTool(const fs::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment) {
    // The pid keeps test programs running side by side apart, and the atomic counter keeps calls
    // within one program apart, threads included. The first call in process 4711 uses
    // zempelc-cli-run-4711-0 with the endings .out, .err and .peak.
    static std::atomic<int> counter{0};
    const int n = counter++;
    const fs::path outFile = fs::temp_directory_path() /
                             ("zempelc-cli-run-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".out");
    const fs::path errFile = fs::path(outFile).replace_extension(".err");
    const fs::path peakFile = fs::path(outFile).replace_extension(".peak");
    // The probe starts the tool and writes its peak resident size: the
    // tool's own, not the pages a child of this process would inherit.
    std::vector<std::string> argv{ZEMPELC_PEAK_PROBE_PATH, peakFile.string(), ZEMPELC_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<char*> argp = pointers(argv);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Output goes to files, not pipes, so the parent can simply wait. With a pipe that nobody
        // drains, a tool writing more than the pipe holds would block forever.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves through _exit, not exit, so it neither flushes stdio buffers copied
        // from the parent nor runs the parent's exit handlers.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        // putenv keeps the pointer it is given instead of copying. That works here because the
        // child's copy of environment lives until execv, and only the child's variables change.
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        execv(argp[0], argp.data());
        // Reached only when execv fails, since a successful call does not return.
        _exit(127);
    }
    int raw = 0;
    // A signal that arrives during the wait makes waitpid fail with EINTR, and the wait is then
    // repeated. Other errors throw.
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    RunResult r;
    // The probe exits with the tool's status, or 128 + the signal that ended it.
    r.status = WIFEXITED(raw) && WEXITSTATUS(raw) < 128 ? WEXITSTATUS(raw) : -1;
    const std::string peak = readFile(peakFile);
    // This is also how a failed child setup or a failed execv shows up: the child ends with 127,
    // no peak is written, and readFile returns an empty string.
    if (peak.empty()) throw std::runtime_error("the peak probe could not run the tool");
    r.peakKiB = std::stol(peak);
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    fs::remove(peakFile);
    return r;
}

// The quarantine holds back freed memory, which would count towards the peak that runTool reports,
// so both settings turn it off. They come after whatever ASAN_OPTIONS already holds, because a
// later option overrides an earlier one. The string has the NAME=value form that runTool's
// environment takes.
std::vector<std::string> peakMeasuringEnvironment() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
            ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"};
}

// Returns the pid without waiting, so the caller has to reap the process with waitpid. The tool is
// started directly, not through the probe, which means that the pid is the tool's own and a signal
// sent to it reaches the tool.
int startTool(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZEMPELC_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<char*> argp = pointers(argv);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        execv(argp[0], argp.data());
        _exit(127);
    }
    return pid;
}

// A pid can come round again, so a directory left by an earlier process may bear the same name. It
// is removed first, which guarantees that the scratch directory starts empty.
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("zempelc-cli-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing. A removal that fails is ignored.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Directory iteration has no defined order, so the names are sorted to let tests compare them with
// a fixed list. Subdirectories are listed by name but not entered.
std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The dimensions have to be compared as well as the samples: a 2x3 and a 3x2 image can hold the
// same sample sequence.
bool operator==(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.depth == b.depth &&
           a.maxval == b.maxval && a.samples == b.samples;
}

// The same seed gives the same image on one standard library. Across libraries it may differ,
// because the standard fixes the output of mt19937 but not that of uniform_int_distribution.
// maxval must fit in 16 bits, as each sample is cut to uint16_t.
Image randomImage(int32_t width, int32_t height, int channels, int depth, uint32_t maxval, uint32_t seed) {
    Image im{width, height, channels, depth, maxval, {}};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> pick(0, maxval);
    im.samples.resize(static_cast<size_t>(width) * height * channels);
    for (uint16_t& s : im.samples) s = static_cast<uint16_t>(pick(rng));
    return im;
}

// Samples above 255 need two bytes, high byte first, and maxval decides this for the whole file,
// not the single sample. With maxval 65535 the sample 5 is written as 00 05. One channel gives P5
// and any other count P6, so the image should have 1 or 3 channels.
std::string netpbmBytes(const Image& im) {
    std::string s = (im.channels == 1 ? "P5\n" : "P6\n") + std::to_string(im.width) + " " + std::to_string(im.height) +
                    "\n" + std::to_string(im.maxval) + "\n";
    for (uint16_t v : im.samples) {
        if (im.maxval > 255) s += static_cast<char>(v >> 8);
        s += static_cast<char>(v & 0xFF);
    }
    return s;
}

// Reads back the layout that netpbmBytes writes. The header may not contain comment lines: a #
// where a number is expected fails the parse and throws.
Image readNetpbm(const fs::path& p) {
    const std::string bytes = readFile(p);
    std::istringstream in(bytes);
    std::string magic;
    Image im;
    in >> magic >> im.width >> im.height >> im.maxval;
    if ((magic != "P5" && magic != "P6") || !in) throw std::runtime_error(p.string() + ": not a PGM/PPM");
    // Exactly one byte may be skipped here. Skipping whitespace in general would also swallow
    // leading samples whose value happens to be 10 or 32.
    in.get();  // the single whitespace byte
    im.channels = magic == "P5" ? 1 : 3;
    im.depth = im.maxval > 255 ? 16 : 8;
    const size_t count = static_cast<size_t>(im.width) * im.height * im.channels;
    const size_t bytesPer = im.depth / 8;
    const size_t start = static_cast<size_t>(in.tellg());
    // The size must match exactly, so both missing and surplus bytes are rejected. A 2x1 P6 file
    // with maxval 255 has an 11-byte header and 6 sample bytes, hence 17 in all.
    if (bytes.size() != start + count * bytesPer) throw std::runtime_error(p.string() + ": wrong sample count");
    im.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + start + i * bytesPer);
        im.samples[i] = static_cast<uint16_t>(bytesPer == 2 ? (b[0] << 8 | b[1]) : b[0]);
    }
    return im;
}

#ifdef ZEMPELC_CLI_HAVE_PNG
bool havePng() { return true; }

// Splits a PNG into pairs of type and data, in file order. The walk starts after the 8-byte
// signature, and each chunk takes 12 bytes beyond its data: length, type and CRC. A 13-byte IHDR
// at 8 therefore puts the next chunk at 33. The CRC is not checked. If a length runs past the end,
// substr clips the data and the loop stops.
std::vector<std::pair<std::string, std::string>> pngChunks(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const size_t length = size_t{p[0]} << 24 | size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

// A negative declaredLength writes the real size of data. Any other value goes into the length
// field as given, so a test can build a chunk whose length is untrue. The CRC covers type and data
// but not the length field, and so still matches the bytes written.
std::string pngChunk(const std::string& type, const std::string& data, int64_t declaredLength) {
    const uint32_t length = static_cast<uint32_t>(declaredLength < 0 ? static_cast<int64_t>(data.size())
                                                                     : declaredLength);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(length >> shift & 0xFF);
    const std::string body = type + data;
    s += body;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(crc >> shift & 0xFF);
    return s;
}

// Gives the signature and IHDR only, 33 bytes; the caller appends the remaining chunks. The
// arguments are not checked, which allows headers with invalid values. The two zero bytes are the
// compression and filter methods.
std::string pngStart(uint32_t width, uint32_t height, int bitDepth, int colourType, int interlace) {
    std::string ihdr;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>(v >> shift & 0xFF);
    ihdr += static_cast<char>(bitDepth);
    ihdr += static_cast<char>(colourType);
    ihdr += std::string(2, '\0');
    ihdr += static_cast<char>(interlace);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
}

namespace {

// channels must be 1 to 4, as it indexes the table directly. Entry 0 is only a filler.
int colourType(int channels) {
    static const int kTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
    return kTypes[channels];
}

// Writes rows of bytes already in the file's layout. Test images are
// small and valid, so libpng errors end the test program.
void writePngRows(const fs::path& p, int32_t w, int32_t h, int bitDepth, int type,
                  std::vector<std::vector<uint8_t>>& rows, const std::vector<uint8_t>* palette) {
    std::FILE* fp = std::fopen(p.c_str(), "wb");
    if (!fp) throw std::runtime_error("cannot create " + p.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bitDepth, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    if (palette) {
        // Testing i + 2 < size avoids the unsigned wrap that size - 2 would cause on an empty
        // palette, and it drops an incomplete last triple: 7 bytes give 2 colours.
        for (size_t i = 0; i + 2 < palette->size(); i += 3)
            colours.push_back(png_color{(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    png_write_info(png, info);
    for (auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

}  // namespace

// Turns the samples into PNG row bytes. At depth 16 the high byte goes first, as PNG requires; at
// depth 8 only the low byte is kept.
void writePng(const fs::path& p, const Image& im) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(im.height));
    const size_t perRow = static_cast<size_t>(im.width) * im.channels;
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t v = im.samples[y * perRow + i];
            if (im.depth == 16) rows[y].push_back(static_cast<uint8_t>(v >> 8));
            rows[y].push_back(static_cast<uint8_t>(v & 0xFF));
        }
    }
    writePngRows(p, im.width, im.height, im.depth, colourType(im.channels), rows, nullptr);
}

// The file has 8 bits per index whatever indices.depth says, and indices is read as one channel.
// palette holds red, green and blue in turn for each entry.
void writePalettePng(const fs::path& p, const Image& indices, const std::vector<uint8_t>& palette) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(indices.height));
    for (size_t y = 0; y < rows.size(); ++y)
        for (int32_t x = 0; x < indices.width; ++x)
            rows[y].push_back(static_cast<uint8_t>(indices.samples[y * indices.width + x]));
    writePngRows(p, indices.width, indices.height, 8, PNG_COLOR_TYPE_PALETTE, rows, &palette);
}

// bitDepth must be 1, 2 or 4, and each sample must fit in that many bits. The samples are not
// masked, so a larger one would spill into the pixel beside it.
void writeLowDepthGreyPng(const fs::path& p, const Image& im, int bitDepth) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(im.height));
    const int perByte = 8 / bitDepth;
    for (size_t y = 0; y < rows.size(); ++y) {
        // Rounds up so that a partly filled last byte gets its place: 5 pixels of 2 bits at 4 per
        // byte need (5 + 3) / 4 = 2 bytes.
        rows[y].assign((static_cast<size_t>(im.width) + perByte - 1) / perByte, 0);
        for (int32_t x = 0; x < im.width; ++x) {
            // The leftmost pixel takes the highest bits. With 2 bits, x = 0 shifts by 6, x = 3 by
            // 0, and x = 4 starts the next byte at 6 again.
            const int shift = 8 - bitDepth * (x % perByte + 1);
            rows[y][static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>(im.samples[y * im.width + x] << shift);
        }
    }
    writePngRows(p, im.width, im.height, bitDepth, PNG_COLOR_TYPE_GRAY, rows, nullptr);
}

// No libpng transformations are set, so samples come back as stored. Palette images and depths
// other than 8 and 16 throw.
Image readPng(const fs::path& p) {
    std::FILE* fp = std::fopen(p.c_str(), "rb");
    if (!fp) throw std::runtime_error("cannot open " + p.string());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    Image im;
    im.width = static_cast<int32_t>(png_get_image_width(png, info));
    im.height = static_cast<int32_t>(png_get_image_height(png, info));
    im.depth = png_get_bit_depth(png, info);
    im.maxval = im.depth == 16 ? 65535 : 255;
    const int type = png_get_color_type(png, info);
    // A palette type would also end up as 4 channels here, but the check below rejects it before
    // the value is used.
    im.channels = type == PNG_COLOR_TYPE_GRAY         ? 1
                  : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                  : type == PNG_COLOR_TYPE_RGB        ? 3
                                                      : 4;
    if (type == PNG_COLOR_TYPE_PALETTE || (im.depth != 8 && im.depth != 16))
        throw std::runtime_error(p.string() + ": not a PNG the tool writes");
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < im.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (size_t i = 0; i < rowBytes; i += im.depth / 8)
            im.samples.push_back(static_cast<uint16_t>(im.depth == 16 ? (row[i] << 8 | row[i + 1]) : row[i]));
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return im;
}

// Reads an image together with its metadata and converts no colours: palette images come back as
// indices, and low-depth grey keeps its small values. writeStoredPng takes the same structure for
// writing.
StoredPng readStoredPng(const fs::path& p) {
    std::FILE* fp = std::fopen(p.c_str(), "rb");
    if (!fp) throw std::runtime_error("cannot open " + p.string());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    StoredPng s;
    // These queries must come before png_read_update_info. Once packing has been applied, libpng
    // reports the unpacked depth of 8 instead of the one in the file.
    s.colourType = png_get_color_type(png, info);
    s.bitDepth = png_get_bit_depth(png, info);
    s.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    Image& im = s.image;
    im.width = static_cast<int32_t>(png_get_image_width(png, info));
    im.height = static_cast<int32_t>(png_get_image_height(png, info));
    im.channels = png_get_channels(png, info);
    im.depth = s.bitDepth == 16 ? 16 : 8;
    // Low-depth grey gets its true maximum, so 4 bits give (1 << 4) - 1 = 15. Palette indices get
    // 255 at each depth.
    im.maxval = s.bitDepth == 16                                            ? 65535
                : s.bitDepth == 8 || s.colourType == PNG_COLOR_TYPE_PALETTE ? 255
                                                                            : (1u << s.bitDepth) - 1;
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (png_get_PLTE(png, info, &palette, &paletteSize))
        for (int i = 0; i < paletteSize; ++i)
            s.palette.insert(s.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // Only palette images have an alpha table. For grey and RGB, tRNS holds a single transparent
    // colour, alpha is null, and paletteAlpha stays empty.
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) && alpha)
        s.paletteAlpha.assign(alpha, alpha + alphaCount);
    s.hasPhys = png_get_pHYs(png, info, &s.physX, &s.physY, &s.physUnit) != 0;
    png_fixed_point gamma = 0;
    s.hasGamma = png_get_gAMA_fixed(png, info, &gamma) != 0;
    s.gamma = gamma;
    s.hasSrgb = png_get_sRGB(png, info, &s.srgbIntent) != 0;
    s.hasChrm = png_get_valid(png, info, PNG_INFO_cHRM) != 0;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength)) {
        s.hasIccp = true;
        // The profile belongs to libpng's info struct, so it is copied before that struct is
        // destroyed.
        s.iccp.assign(profile, profile + profileLength);
    }
    png_color_8p sbit = nullptr;
    if (png_get_sBIT(png, info, &sbit)) {
        s.hasSbit = true;
        // writeStoredPng fills png_color_8 from these five in the same order, so the two places
        // must change together.
        const uint8_t b[5] = {sbit->red, sbit->green, sbit->blue, sbit->gray, sbit->alpha};
        std::copy(b, b + 5, s.sbit);
    }
    // Packing spreads samples of 1, 2 or 4 bits over one byte each without scaling them, so a
    // 4-bit 15 stays 15.
    if (s.bitDepth < 8) png_set_packing(png);
    // Gives 7 passes for an interlaced file and 1 otherwise. Both this and the packing must be
    // requested before png_read_update_info, and the row size is valid only after it.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(im.height));
    std::vector<png_bytep> rows(static_cast<size_t>(im.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * rowBytes;
    // Each pass fills in only its own pixels, so all passes must write to the same buffer. This is
    // why the whole image is held instead of one row.
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows.data(), nullptr, static_cast<png_uint_32>(im.height));
    for (size_t i = 0; i < bytes.size(); i += im.depth / 8)
        im.samples.push_back(static_cast<uint16_t>(im.depth == 16 ? (bytes[i] << 8 | bytes[i + 1]) : bytes[i]));
    png_read_end(png, end);
    // info holds the texts that stood before the image data and end those after it. Taking them in
    // this order keeps the order of the file.
    for (png_infop from : {info, end}) {
        png_textp text = nullptr;
        const int n = png_get_text(png, from, &text, nullptr);
        for (int i = 0; i < n; ++i) s.texts.emplace_back(text[i].key, text[i].text);
    }
    png_destroy_read_struct(&png, &info, &end);
    std::fclose(fp);
    return s;
}

void writeStoredPng(const fs::path& p, const StoredPng& s, size_t trailingTexts) {
    std::FILE* fp = std::fopen(p.c_str(), "wb");
    if (!fp) throw std::runtime_error("cannot create " + p.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    const Image& im = s.image;
    png_set_IHDR(png, info, static_cast<png_uint_32>(im.width), static_cast<png_uint_32>(im.height), s.bitDepth,
                 s.colourType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
        colours.push_back(png_color{s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(s.paletteAlpha.data()), static_cast<int>(s.paletteAlpha.size()),
                     nullptr);
    if (s.hasPhys) png_set_pHYs(png, info, s.physX, s.physY, s.physUnit);
    if (s.hasGamma) png_set_gAMA_fixed(png, info, s.gamma);
    if (s.hasSrgb) png_set_sRGB(png, info, s.srgbIntent);
    // StoredPng records only whether cHRM is present, so a fixed set is written. libpng takes x
    // and y of white, red, green and blue, each times 100000: 31270 means 0.3127.
    if (s.hasChrm) png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    if (s.hasIccp) png_set_iCCP(png, info, "profile", 0, s.iccp.data(), static_cast<png_uint_32>(s.iccp.size()));
    if (s.hasSbit) {
        png_color_8 b{s.sbit[0], s.sbit[1], s.sbit[2], s.sbit[3], s.sbit[4]};
        png_set_sBIT(png, info, &b);
    }
    std::vector<png_text> texts(s.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = png_text{};
        // Even positions are stored plain and odd ones compressed, so two or more texts exercise
        // both chunk kinds.
        texts[i].compression = i % 2 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<png_charp>(s.texts[i].first.c_str());
        texts[i].text = const_cast<png_charp>(s.texts[i].second.c_str());
        texts[i].text_length = s.texts[i].second.size();
    }
    // The first trailingTexts entries are written before the image data and the rest after it.
    // With 3 texts and a value of 1, text 0 comes before, texts 1 and 2 after. A value above the
    // number of texts puts them all before.
    const size_t early = std::min(trailingTexts, texts.size());
    if (early) png_set_text(png, info, texts.data(), static_cast<int>(early));
    png_write_info(png, info);
    // The buffer below holds one byte per sample even at low depths, as readStoredPng returns
    // them. Packing makes libpng squeeze these into bitDepth bits.
    if (s.bitDepth < 8) png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    const size_t perRow = static_cast<size_t>(im.width) * static_cast<size_t>(im.channels);
    std::vector<uint8_t> bytes;
    for (uint16_t v : im.samples) {
        if (im.depth == 16) bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    const size_t rowBytes = perRow * static_cast<size_t>(im.depth / 8);
    // Every row is passed in every pass, and libpng picks the pixels that belong to the pass.
    for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < im.height; ++y) png_write_row(png, bytes.data() + static_cast<size_t>(y) * rowBytes);
    // png_write_info has already run, so these texts are left for png_write_end. It does not
    // repeat the early ones, which libpng has marked as written.
    if (texts.size() > early) png_set_text(png, info, texts.data() + early, static_cast<int>(texts.size() - early));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}
#else
// Without libpng this is the only PNG function defined here, so tests that call the others must
// sit under the same macro.
bool havePng() { return false; }
#endif

// referencePlane also uses this word in its error text, as in "sample failed". Leaving out a
// default case lets the compiler warn when a new Op is not handled.
const char* opCommand(Op op) {
    switch (op) {
        case Op::Expand: return "expand";
        case Op::Transpose: return "transpose";
        case Op::Sample: return "sample";
        case Op::Average: return "average";
    }
    return "?";
}

// Numbers are printed with %g, so at most six significant digits appear. An identity transform
// gives "out.pgm: 4x3 at (0,0), image-from-client [1 0 0 1 0 0]". The buffer holds 399 characters,
// so out has to be short enough for the line to fit.
std::string Reference::line(const std::string& out) const {
    const qmath_xformLinear& m = imageFromClient;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%s: %dx%d at (%d,%d), image-from-client [%g %g %g %g %g %g]\n", out.c_str(),
                  image.width, image.height, offsetX, offsetY, m.m11, m.m12, m.m21, m.m22, m.tx, m.ty);
    return buf;
}

namespace {

// Only Sample looks at depth. The other operations go to 8-bit calls, so their callers must pass
// 8-bit planes. Transpose ignores a and b.
int32_t call(Op op, const qimg_image* s, qimg_image* d, int32_t a, int32_t b, int depth) {
    switch (op) {
        case Op::Expand: return qip_pelExpand8(s, d, a, b);
        case Op::Transpose: return qip_pelTranspose8(s, d);
        case Op::Sample: return depth == 16 ? qip_pelSample16(s, d, a, b) : qip_pelSample8(s, d, a, b);
        case Op::Average: return qip_pelSpatialAvg8(s, d, a, b);
    }
    throw std::runtime_error("unknown operation");
}

// Only a negative status counts as failure; zero and positive values pass.
void require(int32_t status, const char* what) {
    if (status < 0) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

namespace {

// One plane through the image-level call: 8-bit samples, or 16-bit ones for
// Sample. Fills the geometry and returns the destination's samples.
std::vector<uint16_t> referencePlane(Op op, const Image& input, const std::vector<uint16_t>& plane, int pelBytes,
                                     int32_t a, int32_t b, int32_t offsetX, int32_t offsetY, Reference* ref) {
    // The cast to bytes keeps the low 8 bits, so plane8 is meaningful only for values up to 255.
    // Just one of the two vectors is handed over, chosen by pelBytes, and both live until after
    // the images are destructed.
    std::vector<uint8_t> plane8(plane.begin(), plane.end());
    std::vector<uint16_t> plane16(plane);
    qimg_image source, destination;
    require(qimg_image_construct(&source), "qimg_image_construct");
    require(qimg_image_construct(&destination), "qimg_image_construct");
    void* data = pelBytes == 2 ? static_cast<void*>(plane16.data()) : static_cast<void*>(plane8.data());
    require(qimg_image_assignExternal(&source, pelBytes, input.width, input.height, input.width, data),
            "qimg_image_assignExternal");
    source.offsetX = offsetX;
    source.offsetY = offsetY;
    require(call(op, &source, &destination, a, b, 8 * pelBytes), opCommand(op));
    qimg_window w;
    require(qimg_window_init(&w, &destination), "qimg_window_init");
    qmath_xformPtrh h;
    require(qmath_xformPtrhConst_construct(&h), "qmath_xformPtrhConst_construct");
    require(qimg_imageConst_getImageFromClientXform(&destination, &h), "getImageFromClientXform");
    require(qmath_xformPtrhConst_getLinear(&h, &ref->imageFromClient), "qmath_xformPtrhConst_getLinear");
    qmath_xformPtrhConst_destruct(&h);
    ref->image.width = w.width;
    ref->image.height = w.height;
    ref->offsetX = w.x;
    ref->offsetY = w.y;
    std::vector<uint16_t> out;
    for (int32_t y = 0; y < w.height; ++y) {
        for (int32_t x = 0; x < w.width; ++x) {
            // The stride counts samples, not bytes, because it indexes a typed pointer. It can
            // exceed the width: with a stride of 8, the sample at x = 1, y = 2 is number 17.
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w.stride) + static_cast<size_t>(x);
            out.push_back(pelBytes == 2 ? static_cast<const uint16_t*>(w.data)[at]
                                        : static_cast<const uint8_t*>(w.data)[at]);
        }
    }
    // The window's data is read through w, so the images are destructed only after the samples
    // have been copied to out.
    qimg_image_destruct(&destination);
    qimg_image_destruct(&source);
    return out;
}

}  // namespace

// 16-bit samples go through Sample's 16-bit call, and through the 8-bit
// calls of the other operations as two byte planes.
Reference libraryReference(Op op, const Image& input, int32_t a, int32_t b, int32_t offsetX, int32_t offsetY) {
    // Each channel is run as a plane of its own and then woven back into the interleaved layout.
    // The size, offset and transform in ref are rewritten by each run. All runs get the same
    // dimensions, arguments and offsets.
    Reference ref;
    ref.image = Image{0, 0, input.channels, input.depth, input.maxval, {}};
    const size_t n = static_cast<size_t>(input.width) * input.height;
    const size_t channels = static_cast<size_t>(input.channels);
    const bool bytePlanes = input.depth == 16 && op != Op::Sample;
    for (size_t c = 0; c < channels; ++c) {
        std::vector<uint16_t> plane(n), high(n), low(n);
        for (size_t i = 0; i < n; ++i) {
            plane[i] = input.samples[i * channels + c];
            // The sample 0x1234 becomes 0x12 and 0x34, which are joined again as 0x12 << 8 | 0x34
            // after the calls. The two planes never meet inside the library, so nothing carries
            // from the low byte into the high one.
            high[i] = plane[i] >> 8;
            low[i] = plane[i] & 0xFF;
        }
        std::vector<uint16_t> out;
        if (bytePlanes) {
            out = referencePlane(op, input, high, 1, a, b, offsetX, offsetY, &ref);
            const std::vector<uint16_t> lowOut = referencePlane(op, input, low, 1, a, b, offsetX, offsetY, &ref);
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(out[i] << 8 | lowOut[i]);
        } else {
            out = referencePlane(op, input, plane, input.depth / 8, a, b, offsetX, offsetY, &ref);
        }
        // The first channel sets the size. For later channels of equal size the call changes
        // nothing, so samples already stored remain. With 3 channels, out[2] of channel 1 goes to
        // position 2 * 3 + 1 = 7.
        ref.image.samples.resize(out.size() * channels);
        for (size_t i = 0; i < out.size(); ++i) ref.image.samples[i * channels + c] = out[i];
    }
    return ref;
}

}  // namespace clitest
