// The byte source the readers share, the row-shape limit and the checked
// write every writer uses.
#include "rowio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#ifndef _WIN32
#  include <unistd.h>
#endif

namespace imageio {

// Serves bytes from a stdio stream or, when fp_ is null, from a memory block, and holds the row
// limit and the checked write. get and read drain the look-ahead buffer that peek filled before
// turning to readMore, so peeked bytes are not lost. peek copies from the start of that buffer,
// not from aheadPosition_, so it belongs before the first get or read.
size_t Reader::readMore(unsigned char* out, size_t n) {
    if (!fp_) {
        const size_t got = std::min(n, size_ - position_);
        std::memcpy(out, data_ + position_, got);
        position_ += got;
        return got;
    }
    const size_t got = std::fread(out, 1, n, fp_);
    // A short count may just be the end of input; ferror tells a failed read from it.
    if (std::ferror(fp_)) throw fileError(name_, std::string("cannot read: ") + std::strerror(errno));
    return got;
}

int64_t Reader::remaining() const {
    const auto ahead = static_cast<int64_t>(aheadLength_ - aheadPosition_);
    if (!fp_) return static_cast<int64_t>(size_ - position_) + ahead;
    struct stat st {};
    // A pipe or terminal has no size to report, so -1 means unknown, not empty.
    if (fstat(fileno(fp_), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return -1;
#ifdef _WIN32
    const int64_t at = _ftelli64(fp_);
#else
    const int64_t at = ftello(fp_);
#endif
    // The stream offset is already past the peeked bytes, so unread ones are added back: a
    // 100-byte file after a peek of 8 and two gets leaves 92 + 6 = 98.
    return at < 0 ? -1 : std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - at) + ahead;
}

size_t Reader::peek(unsigned char* out, size_t n) {
    n = std::min(n, sizeof ahead_);
    while (aheadLength_ < n) {
        const size_t got = readMore(ahead_ + aheadLength_, n - aheadLength_);
        if (got == 0) break;
        aheadLength_ += got;
    }
    const size_t have = std::min(n, aheadLength_);
    std::memcpy(out, ahead_, have);
    return have;
}

int Reader::get() {
    if (aheadPosition_ < aheadLength_) return ahead_[aheadPosition_++];
    unsigned char c = 0;
    return readMore(&c, 1) == 1 ? c : -1;
}

size_t Reader::read(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n && aheadPosition_ < aheadLength_) p[done++] = ahead_[aheadPosition_++];
    while (done < n) {
        const size_t got = readMore(p + done, n - done);
        // The end of the source gives a short count, not an exception, so callers must compare the
        // result with n.
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::string checkRowShape(int64_t width, int64_t height, int channels, int sampleBytes) {
    if (width <= 0 || height <= 0) return "empty image (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    if (width > INT32_MAX || height > INT32_MAX)
        return "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " beyond 2147483647";
    const int64_t rowBytes = width * channels * sampleBytes;  // below 2^34
    if (rowBytes > kMaxRowBytes)
        return "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " with " +
               std::to_string(channels) + " channel(s) of " + std::to_string(8 * sampleBytes) + " bits: rows of " +
               std::to_string(rowBytes) + " bytes exceed the limit of " + kMaxRowText + " per row";
    return {};
}

void writeBytes(std::FILE* fp, const void* data, size_t n, const std::string& name) {
    // Success means stdio took the bytes; a full disk may show only at a later flush or close.
    if (n && std::fwrite(data, 1, n, fp) != n)
        throw fileError(name, std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace imageio
