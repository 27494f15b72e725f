// Reads and rewrites the few EXIF fields exif.h names, every offset checked
// against the data's size before it is followed.
#include "exif.h"

#include <cstddef>
#include <numeric>
#include <utility>

namespace imageio {

namespace {

// Patches a TIFF-structured EXIF block in place so that its sizes, resolutions and thumbnail link
// match a changed image. fitExif checks the header, then walks IFD0 through eachEntry, setting
// dimensions on the way but only noting where the resolutions and the Exif IFD lie. Scaling, the
// exchange and the second walk come after that. Tiff's get and put do no bounds checks, so a has()
// or eachEntry must cover an offset first. Nothing is inserted or removed, so the block's internal
// offsets stay valid.
constexpr uint16_t kImageWidth = 0x0100, kImageLength = 0x0101, kXResolution = 0x011A, kYResolution = 0x011B,
                   kExifIfd = 0x8769, kPixelXDimension = 0xA002, kPixelYDimension = 0xA003;
constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

class Tiff {
public:
    Tiff(std::vector<uint8_t>* d, bool big) : d_(*d), big_(big) {}
    // Subtracting instead of adding at + n keeps a huge offset from wrapping: with 100 bytes, at
    // 96 and n 8, 8 <= 4 fails.
    bool has(uint64_t at, uint64_t n) const { return at <= d_.size() && n <= d_.size() - at; }
    uint32_t get(uint64_t at, int n) const {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            const uint32_t byte = d_[static_cast<size_t>(at) + static_cast<size_t>(big_ ? k : n - 1 - k)];
            v = v << 8 | byte;
        }
        return v;
    }
    void put(uint64_t at, int n, uint32_t v) {
        for (int k = 0; k < n; ++k) {
            const auto byte = static_cast<uint8_t>(v >> (8 * k));
            d_[static_cast<size_t>(at) + static_cast<size_t>(big_ ? n - 1 - k : k)] = byte;
        }
    }

private:
    std::vector<uint8_t>& d_;
    bool big_;
};

// An IFD's entries: the offset of each, by visiting them in order.
template <typename Visit>
bool eachEntry(const Tiff& t, uint64_t ifd, Visit visit) {
    if (!t.has(ifd, 2)) return false;
    const uint32_t count = t.get(ifd, 2);
    // The extra 4 bytes are the link to the next IFD, which fitExif later overwrites without
    // another check.
    if (!t.has(ifd + 2, uint64_t{count} * 12 + 4)) return false;
    for (uint32_t i = 0; i < count; ++i) visit(ifd + 2 + uint64_t{i} * 12);
    return true;
}

// A count-1 SHORT or LONG set to `value` as a LONG (which also fits the
// entry's four bytes).
void setDimension(Tiff& t, uint64_t entry, uint32_t value) {
    const uint32_t type = t.get(entry + 2, 2);
    if ((type != kShort && type != kLong) || t.get(entry + 4, 4) != 1) return;
    // Type and value change together: big-endian readers take a SHORT from the first two value
    // bytes, which would be 0 for a LONG of 4000.
    t.put(entry + 2, 2, kLong);
    t.put(entry + 8, 4, value);
}

// A RATIONAL multiplied by times / over, reduced, halved until it fits.
void scaleRational(Tiff& t, uint64_t at, int64_t times, int64_t over) {
    uint64_t n = uint64_t{t.get(at, 4)} * static_cast<uint64_t>(times);
    uint64_t d = uint64_t{t.get(at + 4, 4)} * static_cast<uint64_t>(over);
    if (n == 0 || d == 0) return;
    const uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    while (n > UINT32_MAX || d > UINT32_MAX) {
        // Rounding up keeps the smaller term from reaching zero, as 1 becomes (1 + 1) / 2 = 1.
        n = (n + 1) / 2;
        d = (d + 1) / 2;
    }
    t.put(at, 4, static_cast<uint32_t>(n));
    t.put(at + 4, 4, static_cast<uint32_t>(d));
}

}  // namespace

bool fitExif(std::vector<uint8_t>* exif, const ExifChange& c) {
    const std::vector<uint8_t>& d = *exif;
    if (d.size() < 8) return false;
    const bool big = d[0] == 'M' && d[1] == 'M';
    if (!big && !(d[0] == 'I' && d[1] == 'I')) return false;
    Tiff t(exif, big);
    if (t.get(2, 2) != 42) return false;
    const uint64_t ifd0 = t.get(4, 4);
    // Zero means not found; the header occupies offset 0.
    uint64_t exifIfd = 0, xAt = 0, yAt = 0;
    const auto width = static_cast<uint32_t>(c.width), height = static_cast<uint32_t>(c.height);
    const bool fine = eachEntry(t, ifd0, [&](uint64_t e) {
        const uint32_t tag = t.get(e, 2), type = t.get(e + 2, 2), count = t.get(e + 4, 4);
        if (tag == kImageWidth) setDimension(t, e, width);
        if (tag == kImageLength) setDimension(t, e, height);
        if (tag == kExifIfd && count == 1) exifIfd = t.get(e + 8, 4);
        const uint64_t value = t.get(e + 8, 4);
        if ((tag == kXResolution || tag == kYResolution) && type == kRational && count == 1 && t.has(value, 8))
            (tag == kXResolution ? xAt : yAt) = value;
    });
    if (!fine) return false;
    if (xAt) scaleRational(t, xAt, c.xTimes, c.xOver);
    if (yAt) scaleRational(t, yAt, c.yTimes, c.yOver);
    // Swapped only after scaling, because the factors belong to the old axes: 72/1 across and
    // 300/1 down, unscaled, become 300/1 and 72/1.
    if (c.exchange && xAt && yAt)
        for (int k = 0; k < 8; ++k)
            std::swap((*exif)[static_cast<size_t>(xAt + k)], (*exif)[static_cast<size_t>(yAt + k)]);
    if (exifIfd)
        eachEntry(t, exifIfd, [&](uint64_t e) {
            const uint32_t tag = t.get(e, 2);
            if (tag == kPixelXDimension) setDimension(t, e, width);
            if (tag == kPixelYDimension) setDimension(t, e, height);
        });
    // IFD1, the thumbnail, follows IFD0: unlinked when it shows another picture.
    const uint64_t next = ifd0 + 2 + uint64_t{t.get(ifd0, 2)} * 12;
    // A zero link ends the IFD chain; the thumbnail's bytes stay in the data, unreferenced.
    if (!c.keepThumbnail) t.put(next, 4, 0);
    return true;
}

}  // namespace imageio
