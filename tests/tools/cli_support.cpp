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
#include <png.h>
#include <zlib.h>
#endif

namespace fs = std::filesystem;

namespace clitest {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

namespace {

// The strings' addresses, null-terminated, as execv takes them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

}  // namespace

RunResult runTool(const fs::path& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment) {
    static std::atomic<int> counter{0};
    const int n = counter++;
    const fs::path outFile = fs::temp_directory_path() / ("zempelc-cli-run-" + std::to_string(getpid()) + "-" +
                                                          std::to_string(n) + ".out");
    const fs::path errFile = fs::path(outFile).replace_extension(".err");
    std::vector<std::string> argv{ZEMPELC_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<char*> argp = pointers(argv);
    // Each run is a child of its own, so wait4 reports that run's peak
    // resident size alone.
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        execv(argp[0], argp.data());
        _exit(127);
    }
    int raw = 0;
    struct rusage usage {};
    while (wait4(pid, &raw, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.peakKiB = usage.ru_maxrss;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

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

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("zempelc-cli-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool operator==(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.depth == b.depth &&
           a.maxval == b.maxval && a.samples == b.samples;
}

Image randomImage(int32_t width, int32_t height, int channels, int depth, uint32_t maxval, uint32_t seed) {
    Image im{width, height, channels, depth, maxval, {}};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> pick(0, maxval);
    im.samples.resize(static_cast<size_t>(width) * height * channels);
    for (uint16_t& s : im.samples) s = static_cast<uint16_t>(pick(rng));
    return im;
}

std::string netpbmBytes(const Image& im) {
    std::string s = (im.channels == 1 ? "P5\n" : "P6\n") + std::to_string(im.width) + " " +
                    std::to_string(im.height) + "\n" + std::to_string(im.maxval) + "\n";
    for (uint16_t v : im.samples) {
        if (im.maxval > 255) s += static_cast<char>(v >> 8);
        s += static_cast<char>(v & 0xFF);
    }
    return s;
}

Image readNetpbm(const fs::path& p) {
    const std::string bytes = readFile(p);
    std::istringstream in(bytes);
    std::string magic;
    Image im;
    in >> magic >> im.width >> im.height >> im.maxval;
    if ((magic != "P5" && magic != "P6") || !in) throw std::runtime_error(p.string() + ": not a PGM/PPM");
    in.get();  // the single whitespace byte
    im.channels = magic == "P5" ? 1 : 3;
    im.depth = im.maxval > 255 ? 16 : 8;
    const size_t count = static_cast<size_t>(im.width) * im.height * im.channels;
    const size_t bytesPer = im.depth / 8;
    const size_t start = static_cast<size_t>(in.tellg());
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

std::string pngChunk(const std::string& type, const std::string& data, int64_t declaredLength) {
    const uint32_t length = static_cast<uint32_t>(declaredLength < 0 ? static_cast<int64_t>(data.size()) : declaredLength);
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(length >> shift & 0xFF);
    const std::string body = type + data;
    s += body;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(crc >> shift & 0xFF);
    return s;
}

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

int colourType(int channels) {
    static const int kTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                  PNG_COLOR_TYPE_RGB_ALPHA};
    return kTypes[channels];
}

// Writes rows of bytes already in the file's layout. Test images are
// small and valid, so libpng errors end the test program.
void writePngRows(const fs::path& p, int32_t w, int32_t h, int bitDepth, int type, std::vector<std::vector<uint8_t>>& rows,
                  const std::vector<uint8_t>* palette) {
    std::FILE* fp = std::fopen(p.c_str(), "wb");
    if (!fp) throw std::runtime_error("cannot create " + p.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bitDepth, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    if (palette) {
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

void writePalettePng(const fs::path& p, const Image& indices, const std::vector<uint8_t>& palette) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(indices.height));
    for (size_t y = 0; y < rows.size(); ++y)
        for (int32_t x = 0; x < indices.width; ++x)
            rows[y].push_back(static_cast<uint8_t>(indices.samples[y * indices.width + x]));
    writePngRows(p, indices.width, indices.height, 8, PNG_COLOR_TYPE_PALETTE, rows, &palette);
}

void writeLowDepthGreyPng(const fs::path& p, const Image& im, int bitDepth) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(im.height));
    const int perByte = 8 / bitDepth;
    for (size_t y = 0; y < rows.size(); ++y) {
        rows[y].assign((static_cast<size_t>(im.width) + perByte - 1) / perByte, 0);
        for (int32_t x = 0; x < im.width; ++x) {
            const int shift = 8 - bitDepth * (x % perByte + 1);
            rows[y][static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>(im.samples[y * im.width + x] << shift);
        }
    }
    writePngRows(p, im.width, im.height, bitDepth, PNG_COLOR_TYPE_GRAY, rows, nullptr);
}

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
    im.channels = type == PNG_COLOR_TYPE_GRAY ? 1 : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : type == PNG_COLOR_TYPE_RGB ? 3 : 4;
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
#else
bool havePng() { return false; }
#endif

const char* opCommand(Op op) {
    switch (op) {
        case Op::Expand: return "expand";
        case Op::Transpose: return "transpose";
        case Op::Sample: return "sample";
        case Op::Average: return "average";
    }
    return "?";
}

std::string Reference::line(const std::string& out) const {
    const qmath_xformLinear& m = imageFromClient;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%s: %dx%d at (%d,%d), image-from-client [%g %g %g %g %g %g]\n", out.c_str(),
                  image.width, image.height, offsetX, offsetY, m.m11, m.m12, m.m21, m.m22, m.tx, m.ty);
    return buf;
}

namespace {

int32_t call(Op op, const qimg_image* s, qimg_image* d, int32_t a, int32_t b, int depth) {
    switch (op) {
        case Op::Expand: return qip_pelExpand8(s, d, a, b);
        case Op::Transpose: return qip_pelTranspose8(s, d);
        case Op::Sample: return depth == 16 ? qip_pelSample16(s, d, a, b) : qip_pelSample8(s, d, a, b);
        case Op::Average: return qip_pelSpatialAvg8(s, d, a, b);
    }
    throw std::runtime_error("unknown operation");
}

void require(int32_t status, const char* what) {
    if (status < 0) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

Reference libraryReference(Op op, const Image& input, int32_t a, int32_t b, int32_t offsetX, int32_t offsetY) {
    Reference ref;
    const size_t n = static_cast<size_t>(input.width) * input.height;
    const size_t channels = static_cast<size_t>(input.channels);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<uint8_t> plane8(n);
        std::vector<uint16_t> plane16(n);
        for (size_t i = 0; i < n; ++i) {
            plane8[i] = static_cast<uint8_t>(input.samples[i * channels + c]);
            plane16[i] = input.samples[i * channels + c];
        }
        qimg_image source, destination;
        require(qimg_image_construct(&source), "qimg_image_construct");
        require(qimg_image_construct(&destination), "qimg_image_construct");
        void* data = input.depth == 16 ? static_cast<void*>(plane16.data()) : static_cast<void*>(plane8.data());
        require(qimg_image_assignExternal(&source, input.depth / 8, input.width, input.height, input.width, data),
                "qimg_image_assignExternal");
        source.offsetX = offsetX;
        source.offsetY = offsetY;
        require(call(op, &source, &destination, a, b, input.depth), opCommand(op));
        qimg_window w;
        require(qimg_window_init(&w, &destination), "qimg_window_init");
        qmath_xformPtrh h;
        require(qmath_xformPtrhConst_construct(&h), "qmath_xformPtrhConst_construct");
        require(qimg_imageConst_getImageFromClientXform(&destination, &h), "getImageFromClientXform");
        require(qmath_xformPtrhConst_getLinear(&h, &ref.imageFromClient), "qmath_xformPtrhConst_getLinear");
        qmath_xformPtrhConst_destruct(&h);
        if (c == 0) {
            ref.image = Image{w.width, w.height, input.channels, input.depth, input.maxval, {}};
            ref.image.samples.resize(static_cast<size_t>(w.width) * w.height * channels);
            ref.offsetX = w.x;
            ref.offsetY = w.y;
        }
        for (int32_t y = 0; y < w.height; ++y) {
            for (int32_t x = 0; x < w.width; ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w.stride) + static_cast<size_t>(x);
                const uint16_t v = input.depth == 16 ? static_cast<const uint16_t*>(w.data)[at]
                                                     : static_cast<const uint8_t*>(w.data)[at];
                ref.image.samples[(static_cast<size_t>(y) * w.width + x) * channels + c] = v;
            }
        }
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
    }
    return ref;
}

}  // namespace clitest
