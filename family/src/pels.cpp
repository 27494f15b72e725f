// zempels: the memory-overlap check of two windows.
#include <zemfamily/zempels.h>

#include "internal.h"

namespace {

// A window's pixels as rows of bytes in rising address order: `count` rows
// of `bytes` bytes, row k at low + k * step.
struct ByteRows {
    uint64_t low;
    uint64_t bytes;
    uint64_t count;
    uint64_t step;
};

constexpr uint64_t kLargest = uint64_t{1} << 62;

// False when the window holds no byte. Sets *huge when its rows would span
// 2^62 bytes or more, which no real buffer does; such a window is taken to
// meet every other.
bool rowsOf(const qimg_window& w, ByteRows* out, bool* huge) {
    *huge = false;
    if (w.width <= 0 || w.height <= 0 || w.pelSize <= 0) return false;
    const auto pel = static_cast<uint64_t>(w.pelSize);
    const int64_t stride = w.stride;
    const uint64_t magnitude = (stride < 0 ? 0 - static_cast<uint64_t>(stride) : static_cast<uint64_t>(stride)) * pel;
    const auto count = static_cast<uint64_t>(w.height);
    const uint64_t bytes = static_cast<uint64_t>(w.width) * pel;
    // Rows below 2^30 apart, fewer than 2^30 of them and narrower than 2^33
    // bytes reach less than 2^62 bytes: the usual windows need no division.
    const bool small = count <= (uint64_t{1} << 30) && magnitude < (uint64_t{1} << 30) && bytes < (uint64_t{1} << 33);
    if (!small && magnitude != 0 && count - 1 > (kLargest - bytes) / magnitude) {
        *huge = true;
        return true;
    }
    const auto data = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w.data));
    const uint64_t reach = (count - 1) * magnitude;
    *out = ByteRows{stride < 0 ? data - reach : data, bytes, magnitude == 0 ? 1 : count, magnitude};
    return true;
}

uint64_t endOf(const ByteRows& r) { return r.low + (r.count - 1) * r.step + r.bytes; }

// Whether the bytes [begin, begin + bytes) meet a row of `other`, whose
// first byte lies at or below begin + bytes: the first row of `other` that
// ends after `begin` is found by division, then its start is compared.
bool meetsARow(uint64_t begin, uint64_t bytes, const ByteRows& other) {
    uint64_t row = 0;
    if (begin >= other.low + other.bytes) {
        if (other.step == 0) return false;
        row = (begin - other.low - other.bytes) / other.step + 1;
    }
    return row < other.count && other.low + row * other.step < begin + bytes;
}

}  // namespace

namespace zemfam {

// Out of line: the overlap check's usual answer comes from rangesApart, and
// that path then saves no registers.
ZEMFAMILY_NOINLINE bool windowsMayShare(const qimg_window& a, const qimg_window& b) {
    ByteRows ra{}, rb{};
    bool hugeA = false, hugeB = false;
    if (!rowsOf(a, &ra, &hugeA) || !rowsOf(b, &rb, &hugeB)) return false;
    if (hugeA || hugeB) return true;
    if (!(ra.low < endOf(rb) && rb.low < endOf(ra))) return false;
    // The byte ranges meet: every row of the window with fewer rows against
    // the other's rows.
    const ByteRows& few = ra.count <= rb.count ? ra : rb;
    const ByteRows& many = ra.count <= rb.count ? rb : ra;
    for (uint64_t k = 0; k < few.count; ++k) {
        const uint64_t begin = few.low + k * few.step;
        if (begin + few.bytes <= many.low) continue;
        if (meetsARow(begin, few.bytes, many)) return true;
    }
    return false;
}

}  // namespace zemfam

extern "C" int32_t qip_pelfunc_checkMemoryOverlap(const qimg_window* source, const qimg_window* destination) {
    if (int32_t f = zemfam::fault("qip_pelfunc_checkMemoryOverlap")) return f;
    if (!source || !destination) return QFAM_E_ARG;
    if (zemfam::rangesApart(*source, *destination)) return 0;
    return zemfam::windowsMayShare(*source, *destination) ? QFAM_E_OVERLAP : 0;
}
