// Transpose: exchange of rows and columns of 8-bit windows and images
// (internal interface). Destination pixel (u, v) takes source pixel (v, u).
// This library's member handles 1-byte pixels; the colour library's members
// run the same window operation on larger pixels.
#pragma once

#include <zemfamily/zemfamily.h>

#include "../frame/tiers.h"
#include "transpose_reference.h"

class PelKernelRun;

// Kernels and accelerated entries take the region's size, the two strides in
// pixels and the region's first source and destination pixels.
using PelTransposeKernelFn = int32_t (*)(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                                         const unsigned char* src, unsigned char* dst);

// What tells the members apart: pixel size, the routine name given to the
// optimization hook, the accelerated entry for a whole call (accel) and for
// parts of one with the strategy chosen for the whole (strategyFor,
// accelUsing, at the processor's tier), and the portable kernel.
struct PelTransposeMember {
    int32_t pelSize;
    const wchar_t* routine;
    PelTransposeStrategy (*strategyFor)(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride);
    int32_t (*accelUsing)(PelTransposeStrategy strategy, PelTier tier, int32_t width, int32_t height,
                          int32_t srcStride, int32_t dstStride, const unsigned char* src, unsigned char* dst);
    PelTransposeKernelFn accel;
    PelTransposeKernelFn kernel;
};

// The window operation of any member (below for this library's).
int32_t pelTransposeWindowCoreOf(const PelTransposeMember& member, const qimg_window* source, qimg_window* destination,
                                 int32_t* empty, const PelKernelRun* run);

// The window operation: transposes the region where the source window meets
// the destination window seen in source coordinates. *empty (when given)
// becomes 1 when that region is empty, 0 when it is not. A runner, when
// given, runs the kernel work.
int32_t pelTransposeWindowCore8(const qimg_window* source, qimg_window* destination, int32_t* empty,
                                const PelKernelRun* run);
inline int32_t pelTransposeWindowCore8(const qimg_window* source, qimg_window* destination, int32_t* empty) {
    return pelTransposeWindowCore8(source, destination, empty, nullptr);
}

// The image-level call, the window operation getting `run`.
int32_t pelTransposeImage8(const qimg_image* source, qimg_image* destination, const PelKernelRun* run);

// Finds the region R (source columns and rows), the byte addresses of its
// first source pixel (R.x, R.y) and first destination pixel (R.y, R.x), and
// refuses with QIP_E_TRANSPOSE_OVERLAP a pair whose starts are equal, that
// lie in one buffer where the pixels read and the pixels written meet, or
// whose placement the buffer rectangles cannot judge (different origins or
// strides) and whose byte spans meet. Windows whose pixels are not pelSize
// bytes are refused with QIP_E_TRANSPOSE_ARG. Every output may be null.
// Writes no pixel.
int32_t pelTransposePrepare(int32_t pelSize, const qimg_window* source, const qimg_window* destination,
                            const unsigned char** sourceStart, unsigned char** destinationStart, int32_t* width,
                            int32_t* height, int32_t* empty);
inline int32_t pelTransposePrepare8(const qimg_window* source, const qimg_window* destination,
                                    const unsigned char** sourceStart, unsigned char** destinationStart,
                                    int32_t* width, int32_t* height, int32_t* empty) {
    return pelTransposePrepare(1, source, destination, sourceStart, destinationStart, width, height, empty);
}

// The portable kernel: the byte at dst + j*dstStride + i takes the byte at
// src + i*srcStride + j for source rows i < height and columns j < width,
// visited in 16 x 16 tiles. Strides are byte distances and may be negative.
int32_t pelTransposeKernel8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                            const unsigned char* src, unsigned char* dst);

// The accelerated entry tried first by the gate; same inputs as the kernel.
int32_t pelTransposeAccel8(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                           const unsigned char* src, unsigned char* dst);

// The image-level map of Transpose (the factors are unused): the exchange.
void pelTransposeMap(int32_t a, int32_t b, double m[6]);
