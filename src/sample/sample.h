// Sample: decimation by integer steps, 8-bit and 16-bit members (internal
// interface). Blocks of xStep x yStep source pixels are aligned to multiples
// of the steps in image coordinates; destination pixel (u, v) takes the
// block's representative pixel (u*xStep + (xStep-1)/2, v*yStep + (yStep-1)/2).
// Only blocks wholly inside the source take part. The members (8-bit,
// 16-bit, and the interleaved colour ones of the colour library) share one
// implementation and differ only in the pixel size, the routine name given to
// the optimization hook and their kernels.
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun;

// What tells the members apart.
using PelSampleKernelFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);
struct PelSampleMember {
    int32_t pelSize;
    const wchar_t* routine;  // name given to the optimization hook
    PelSampleKernelFn accel;
    PelSampleKernelFn kernel;
};

// The window operation of any member (below for the two of this library).
int32_t pelSampleWindowCoreOf(const PelSampleMember& member, const qimg_window* source, qimg_window* destination,
                              int32_t xStep, int32_t yStep, int32_t* processed, const PelKernelRun* run);

// The window operations: write the part of the destination window that the
// whole blocks of the source window cover. Steps below 1, windows of another
// pixel size than the member's and geometry beyond 32 bits are refused with
// QIP_E_SAMPLE_ARG before anything is read or written. *processed becomes 1
// once a non-empty region was found (and stays 1 if a later step fails). A
// runner, when given, runs the kernel work.
int32_t pelSampleWindowCore8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                             int32_t* processed, const PelKernelRun* run);
int32_t pelSampleWindowCore16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                              int32_t* processed, const PelKernelRun* run);
inline int32_t pelSampleWindowCore8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                                    int32_t* processed) {
    return pelSampleWindowCore8(source, destination, xStep, yStep, processed, nullptr);
}
inline int32_t pelSampleWindowCore16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                                     int32_t* processed) {
    return pelSampleWindowCore16(source, destination, xStep, yStep, processed, nullptr);
}

// The portable kernels. The source window's first pixel is the first pixel
// of the first block; the loop counts come from the destination window. Only
// data and stride of the source are read; pelSize is never read. Give 0.
int32_t pelSampleKernel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep);
int32_t pelSampleKernel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep);

// The accelerated entries tried first by the gate; same inputs as the
// kernels. On x86-64 they take steps across of 1 to 4 (3, and 4 for 16-bit
// pixels, with SSSE3) and write what the kernels write; other steps and
// other processors decline with QIP_E_NO_ACCEL.
int32_t pelSampleAccel8(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep);
int32_t pelSampleAccel16(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep);

// The image-level calls, the window operation getting `run`.
int32_t pelSampleImage8(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep,
                        const PelKernelRun* run);
int32_t pelSampleImage16(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep,
                         const PelKernelRun* run);

// Size and offset an unbound destination gets at image level: the whole-block
// rectangle of the source window. QIP_E_SAMPLE_ARG for steps below 1, a source
// of another pixel size than the member's, geometry beyond 32 bits, or a
// source holding no whole block that gives a width or height of -1.
int32_t pelSampleUnboundRect8(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out);
int32_t pelSampleUnboundRect16(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out);

// The image-level map of Sample by steps (a, b): m11, m12, m21, m22, tx, ty.
void pelSampleMap(int32_t a, int32_t b, double m[6]);
