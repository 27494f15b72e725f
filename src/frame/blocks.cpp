// Whole-block geometry (see blocks.h): the negative-step form of one axis'
// whole blocks, every value formed in 64 bits and refused when it leaves the
// 32-bit range, and the whole-block rectangle an unbound destination gets.
#include "blocks.h"

#include "checked.h"
#include "compiler.h"

namespace {

// C++ division truncates toward zero, so a nonzero remainder with differing signs needs one less:
// -5 / 4 gives -1, corrected to -2.
int64_t floorDiv(int64_t v, int64_t n) {
    int64_t q = v / n;
    if (v % n != 0 && ((v < 0) != (n < 0))) --q;
    return q;
}

}  // namespace

bool pelWholeBlocksAnyStep(int32_t v, int32_t extent, int32_t step, int32_t* first, int32_t* count) {
    if (step > 0) return pelWholeBlocks(v, extent, step, first, count);
    if (step == 0) return false;
    // Negative steps: every value formed in 64 bits.
    const int64_t end = int64_t{v} + extent;
    if (!pelFits32(end)) return false;
    const int64_t magnitude = -int64_t{step};
    // Rounds v up to a multiple of the magnitude: for step -4, 5 becomes 8.
    const int64_t ceil = -floorDiv(-int64_t{v}, magnitude) * magnitude;
    if (!pelFits32(ceil)) return false;
    const int64_t start = int64_t{qxf_iCeil(v, step)} / step;  // exact
    // With step -1, an end of -2^31 gives 2^31, just out of range.
    if (!pelFits32(start) || !pelFits32(floorDiv(end, step))) return false;
    const int64_t n = int64_t{qxf_iDiv(static_cast<int32_t>(end), step)} - start;
    if (!pelFits32(n)) return false;
    *first = static_cast<int32_t>(start);
    *count = static_cast<int32_t>(n);
    return true;
}

int32_t pelWholeBlockUnboundRect(const qimg_window& source, int32_t a, int32_t b, int32_t pelSize, int32_t refusal,
                                 qstd_rect32* out) {
    const qstd_rect32 rect{source.x, source.y, source.width, source.height};
    if (a < 1 || b < 1 || source.pelSize != pelSize || !pelRectUsable(rect) || !pelWholeBlockRect(rect, a, b, out) ||
        out->width < 0 || out->height < 0)
        return refusal;
    return 0;
}
