// Binary PGM/PPM reading and writing. The header is parsed strictly: magic,
// width, height and maxval as decimal numbers separated by whitespace and
// comments, then a single whitespace byte before the samples.
#include "netpbm.h"

#include <algorithm>
#include <string>

namespace imageio {

namespace {

// End of input, -1, is not in this set, so it stops the skipping loop in headerNumber instead of
// keeping it running.
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips whitespace and comments, then reads one decimal number; values
// beyond `limit` are refused without overflowing.
int64_t headerNumber(Reader& in, const char* what, int64_t limit) {
    int c = in.get();
    for (;;) {
        // The comment loop stops on the line ending itself, which the next round skips as
        // whitespace. At end of input c stays -1 and falls through to the break.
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
        // Checked after every digit, so v is at most limit before it is multiplied again. With the
        // largest limit used here, 2^40, the product stays near 1.1e13, far inside int64_t,
        // however many digits the file holds.
        if (v > limit) throw fileError(in.name(), std::string(what) + " beyond " + std::to_string(limit));
        // This also consumes the one byte after the last digit. For maxval that byte is the
        // separator, so the stream is left on the first sample, and a sample byte that happens to
        // equal a space is not skipped.
        c = in.get();
    }
    if (c != -1 && !isSpace(c) && c != '#') throw fileError(in.name(), std::string("bad header: junk after ") + what);
    if (c == '#') {
        // A comment straight after the number; the byte that ends it is the
        // separator.
        while (c != '\n' && c != '\r' && c != -1) c = in.get();
    }
    if (c == -1) throw fileError(in.name(), "truncated header");
    return v;
}

// The constructor parses the whole header and fills info_; readRows then passes the sample bytes
// through unchanged. The Reader is held by reference and must outlive this object.
class NetpbmReader : public RowReader {
public:
    explicit NetpbmReader(Reader& in) : in_(in) {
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
        // Decides the row layout: maxval 255 gives one byte per sample, 256 gives two.
        const int sampleBytes = maxval <= 255 ? 1 : 2;
        const std::string refused = checkRowShape(width, height, channels, sampleBytes);
        if (!refused.empty()) throw fileError(in.name(), refused);
        info_.format = FileFormat::Netpbm;
        info_.width = static_cast<int32_t>(width);
        info_.height = static_cast<int32_t>(height);
        info_.channels = channels;
        info_.sampleBytes = sampleBytes;
        // The storage width, not the range used: a maxval of 1023 gives bitDepth 16, and only
        // maxval keeps the true limit.
        info_.bitDepth = 8 * sampleBytes;
        info_.maxval = static_cast<uint32_t>(maxval);
        expected_ = static_cast<uint64_t>(info_.rowBytes()) * static_cast<uint64_t>(height);
    }

    // Samples are stored as they are, so a file too short for them is known
    // from its size alone, before a row is allocated for it.
    void checkAvailable() override {
        // A negative result skips the check, and a short file is then caught by readRows. Bytes
        // beyond the expected samples are accepted.
        const int64_t left = in_.remaining();
        if (left >= 0 && static_cast<uint64_t>(left) < expected_)
            throw fileError(in_.name(), "truncated data: " + std::to_string(expected_) +
                                            " bytes of samples expected, " + std::to_string(left) + " found");
    }

    void readRows(uint8_t* out, int32_t count) override {
        const size_t want = static_cast<size_t>(info_.rowBytes()) * static_cast<size_t>(count);
        const size_t got = in_.read(out, want);
        // Added before the length check so that the message counts the bytes of all calls. If 600
        // are expected and 500 exist, reads of 200 fail on the third with 500 found.
        consumed_ += got;
        if (got < want)
            throw fileError(in_.name(), "truncated data: " + std::to_string(expected_) +
                                            " bytes of samples expected, " + std::to_string(consumed_) + " found");
        // Stays 0 when maxval is 255 or 65535, since no sample of that width can exceed it and the
        // scan is skipped.
        uint32_t largest = 0;
        if (info_.sampleBytes == 1) {
            if (info_.maxval < 255)
                for (size_t i = 0; i < got; ++i) largest = std::max<uint32_t>(largest, out[i]);
        } else if (info_.maxval < 65535) {
            // Two bytes make one sample, high byte first: 0x04 0x01 is 1025, which a maxval of
            // 1023 refuses.
            for (size_t i = 0; i < got; i += 2)
                largest = std::max<uint32_t>(largest, uint32_t{out[i]} << 8 | out[i + 1]);
        }
        if (largest > info_.maxval)
            throw fileError(in_.name(), "sample value " + std::to_string(largest) + " above maxval " +
                                            std::to_string(info_.maxval));
    }

    void finish() override {}

private:
    Reader& in_;
    uint64_t expected_ = 0;
    uint64_t consumed_ = 0;
};

// Rows go out as given, so two-byte samples must arrive high byte first, as writeImageFile lays
// them out.
class NetpbmWriter : public RowWriter {
public:
    NetpbmWriter(std::FILE* fp, const OutputShape& shape, const std::string& name)
        : fp_(fp), shape_(shape), name_(name) {
        // Tested before the header goes out, so a refused shape leaves the stream untouched.
        if (shape.channels != 1 && shape.channels != 3)
            throw fileError(name, "PGM/PPM holds one or three channels only");
        // The maxval decides the sample width readers expect, so it must
        // agree with the row layout.
        uint32_t maxval = shape.maxval;
        if (shape.sampleBytes == 1 && (maxval == 0 || maxval > 255)) maxval = 255;
        // A two-byte shape with maxval 200 is declared as 65535; written as 200, the header would
        // make a reader take one byte per sample.
        if (shape.sampleBytes == 2 && (maxval < 256 || maxval > 65535)) maxval = 65535;
        const std::string header = std::string(shape.channels == 1 ? "P5" : "P6") + "\n" +
                                   std::to_string(shape.width) + " " + std::to_string(shape.height) + "\n" +
                                   std::to_string(maxval) + "\n";
        writeBytes(fp_, header.data(), header.size(), name_);
    }

    void writeRows(const uint8_t* rows, int32_t count) override {
        writeBytes(fp_, rows, static_cast<size_t>(shape_.rowBytes()) * static_cast<size_t>(count), name_);
    }

    // The text entries are dropped. The stream is neither flushed nor closed here; for an
    // OutputFile, commit does both.
    void finish(const std::vector<PngText>&) override {}

private:
    std::FILE* fp_;
    OutputShape shape_;
    std::string name_;
};

}  // namespace

bool isNetpbmSignature(const unsigned char* sig, size_t n) {
    return n >= 2 && sig[0] == 'P' && sig[1] >= '1' && sig[1] <= '7';
}

std::string netpbmRefusal(const std::string& extension, int channels) {
    // Tested before the extensions, so an image with alpha is pointed to .png alone, not to .ppm
    // or .pgm.
    if (channels == 2 || channels == 4)
        return std::string("PGM/PPM cannot hold the alpha channel of this ") + channelName(channels) +
               " image (write .png)";
    if (extension == ".pgm" && channels != 1)
        return std::string("a PGM holds grey only, this image is ") + channelName(channels) + " (write .ppm or .png)";
    if (extension == ".ppm" && channels != 3)
        return std::string("a PPM holds RGB only, this image is ") + channelName(channels) + " (write .pgm or .png)";
    return {};
}

// The header is parsed during this call, so a bad one throws here, and the stream must stand at
// the magic.
std::unique_ptr<RowReader> openNetpbmReader(Reader& reader) { return std::make_unique<NetpbmReader>(reader); }

std::unique_ptr<RowWriter> openNetpbmWriter(std::FILE* fp, const OutputShape& shape, const std::string& name) {
    return std::make_unique<NetpbmWriter>(fp, shape, name);
}

}  // namespace imageio
