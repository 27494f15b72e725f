// Binary PGM/PPM reading and writing. The header is parsed strictly: magic,
// width, height and maxval as decimal numbers separated by whitespace and
// comments, then a single whitespace byte before the samples.
#include "netpbm.h"

#include <algorithm>
#include <string>

namespace cli {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips whitespace and comments, then reads one decimal number; values
// beyond `limit` are refused without overflowing.
int64_t headerNumber(Reader& in, const char* what, int64_t limit) {
    int c = in.get();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != -1) c = in.get();
        } else if (isSpace(c)) {
            c = in.get();
        } else {
            break;
        }
    }
    if (c == -1) throw fileError(in.name(), std::string("truncated header (no ") + what + ")");
    if (c < '0' || c > '9') throw fileError(in.name(), std::string("bad header: ") + what + " is not a number");
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > limit) throw fileError(in.name(), std::string(what) + " beyond " + std::to_string(limit));
        c = in.get();
    }
    if (c != -1 && !isSpace(c) && c != '#')
        throw fileError(in.name(), std::string("bad header: junk after ") + what);
    if (c == '#') {
        // A comment straight after the number; the byte that ends it is the
        // separator.
        while (c != '\n' && c != '\r' && c != -1) c = in.get();
    }
    if (c == -1) throw fileError(in.name(), "truncated header");
    return v;
}

}  // namespace

Raster readNetpbm(Reader& in) {
    const int p = in.get();
    const int kind = in.get();
    if (p != 'P' || (kind != '5' && kind != '6')) {
        throw fileError(in.name(), std::string("Netpbm variant P") + static_cast<char>(kind) +
                                       " is not supported (binary PGM P5 and PPM P6 only)");
    }
    const int channels = kind == '5' ? 1 : 3;
    // Dimensions are read up to 2^40 so that an oversize value gets the
    // dimension message rather than a parsing one.
    const int64_t width = headerNumber(in, "width", int64_t{1} << 40);
    const int64_t height = headerNumber(in, "height", int64_t{1} << 40);
    const int64_t maxval = headerNumber(in, "maxval", 65535);
    if (maxval == 0) throw fileError(in.name(), "maxval 0 (must be 1 to 65535)");
    const int depth = maxval <= 255 ? 8 : 16;
    const std::string refused = checkDimensions(width, height, channels, depth);
    if (!refused.empty()) throw fileError(in.name(), refused);

    Raster r;
    r.width = static_cast<int32_t>(width);
    r.height = static_cast<int32_t>(height);
    r.channels = channels;
    r.depth = depth;
    r.maxval = static_cast<uint32_t>(maxval);
    // The samples grow with what the file actually holds, a chunk at a time,
    // so a header promising more than the file has costs no more memory
    // than the bytes that are there.
    const size_t count = r.sampleCount();
    const size_t bytesPerSample = static_cast<size_t>(depth / 8);
    const size_t expected = count * bytesPerSample;
    constexpr size_t kChunkSamples = size_t{1} << 22;
    std::vector<uint8_t> chunk;
    size_t got = 0;
    uint32_t largest = 0;
    for (size_t done = 0; done < count;) {
        const size_t want = std::min(kChunkSamples, count - done);
        chunk.resize(want * bytesPerSample);
        const size_t n = in.read(chunk.data(), chunk.size());
        got += n;
        const size_t samples = n / bytesPerSample;
        if (depth == 8) {
            r.samples8.insert(r.samples8.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(samples));
            for (size_t i = 0; i < samples; ++i) largest = std::max<uint32_t>(largest, chunk[i]);
        } else {
            for (size_t i = 0; i < samples; ++i) {
                const uint16_t v = static_cast<uint16_t>(chunk[2 * i] << 8 | chunk[2 * i + 1]);
                r.samples16.push_back(v);
                largest = std::max<uint32_t>(largest, v);
            }
        }
        done += samples;
        if (n < chunk.size()) break;
    }
    if (got < expected)
        throw fileError(in.name(), "truncated data: " + std::to_string(expected) + " bytes of samples expected, " +
                                       std::to_string(got) + " found");
    if (largest > r.maxval)
        throw fileError(in.name(), "sample value " + std::to_string(largest) + " above maxval " +
                                       std::to_string(r.maxval));
    return r;
}

void writeNetpbm(std::FILE* fp, const Raster& r, const std::string& name) {
    if (r.channels != 1 && r.channels != 3) throw fileError(name, "PGM/PPM holds one or three channels only");
    // The maxval decides the sample width readers expect, so it must agree
    // with the raster's depth.
    uint32_t maxval = r.maxval;
    if (r.depth == 8 && (maxval == 0 || maxval > 255)) maxval = 255;
    if (r.depth == 16 && (maxval < 256 || maxval > 65535)) maxval = 65535;
    const std::string header = std::string(r.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(r.width) + " " +
                               std::to_string(r.height) + "\n" + std::to_string(maxval) + "\n";
    writeBytes(fp, header.data(), header.size(), name);
    if (r.depth == 8) {
        writeBytes(fp, r.samples8.data(), r.samples8.size(), name);
        return;
    }
    std::vector<uint8_t> chunk(size_t{1} << 16);
    const size_t count = r.samples16.size();
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(chunk.size() / 2, count - done);
        for (size_t i = 0; i < n; ++i) {
            chunk[2 * i] = static_cast<uint8_t>(r.samples16[done + i] >> 8);
            chunk[2 * i + 1] = static_cast<uint8_t>(r.samples16[done + i] & 0xFF);
        }
        writeBytes(fp, chunk.data(), n * 2, name);
        done += n;
    }
}

}  // namespace cli
