// How a window operation runs its kernel once its geometry is worked out and
// its checks have passed. The window operations take an optional runner:
// without one they run the acceleration gate once on the calling thread;
// the threading library passes one that splits the same kernel work into
// bands of rows and runs them on several threads, writing the same bytes.
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun {
public:
    // Each stands for one gate run of its operation with the same inputs and
    // gives the status that gate run would give.
    virtual int32_t expand(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) const = 0;
    virtual int32_t transpose(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride,
                              const unsigned char* src, unsigned char* dst) const = 0;
    // pelSize 1 or 2 picks the Sample member.
    virtual int32_t sample(int32_t pelSize, const qimg_window* source, qimg_window* destination, int32_t xStep,
                           int32_t yStep) const = 0;
    virtual int32_t spatialAvg(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) const = 0;
    // Stands for qip_pelCopyWindow8 from a temporary image's window.
    virtual int32_t copyWindow(const qimg_window* from, qimg_window* to) const = 0;

protected:
    ~PelKernelRun() = default;
};
