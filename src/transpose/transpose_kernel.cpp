// Portable Transpose: the kernel and the reference of the tiled functions.
// The kernel visits the region in tiles of at most 16 x 16 pixels, block
// rows outer and block columns inner; within a tile it reads source rows
// front to back and writes destination columns top to bottom. The two
// positions are kept as signed 64-bit byte offsets from the starts, so
// stepping past the last row or column never forms an address outside the
// buffers; an address is formed only for a pixel that is accessed. The
// kernel's order belongs to its contract, so it is the oracle for the window
// operation and the accelerated entry; the reference, one byte at a time in
// plain row order, is the oracle of the tiled functions of every tier.
#include <algorithm>

#include "transpose.h"

namespace {

constexpr int64_t kTile = 16;

}  // namespace

int32_t pelTransposeKernel8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                            const unsigned char* src, unsigned char* dst) {
    const int64_t ss = srcStride;
    const int64_t ds = dstStride;
    // 64-bit block counters: r0 + 16 must not overflow near INT32_MAX.
    for (int64_t r0 = 0; r0 < height; r0 += kTile) {
        const int64_t th = std::min(kTile, height - r0);
        // Block row r0 starts at source row r0 and destination column r0.
        int64_t tileRead = r0 * ss;
        int64_t tileWrite = r0;
        for (int64_t c0 = 0; c0 < width; c0 += kTile) {
            const int64_t tw = std::min(kTile, width - c0);
            int64_t read = tileRead;
            int64_t write = tileWrite;
            for (int64_t i = 0; i < th; ++i) {
                for (int64_t j = 0; j < tw; ++j) {
                    dst[write] = src[read];
                    read += 1;
                    write += ds;
                }
                // Next source row of the tile; top of the next destination column.
                read += ss - tw;
                write += 1 - tw * ds;
            }
            tileRead += kTile;
            tileWrite += kTile * ds;
        }
    }
    return 0;
}
