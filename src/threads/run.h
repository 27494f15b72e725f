// The kernel runner of the threading library: the work a window operation
// hands its kernel, split into bands of destination rows planned once for
// the whole call and run on the pool. Every choice that depends on the size
// of the work (streaming or ordinary stores, the Transpose strategy) and the
// optimization hook's answer are made once for the whole call and handed to
// every band, so the bands write what one kernel run over the whole region
// writes. Work of less than a band's worth runs on the calling thread.
#pragma once

#include "../frame/run.h"

class PelThreadedRun final : public PelKernelRun {
public:
    // threads: 1 or more, at most kPelMaxThreads.
    explicit PelThreadedRun(int32_t threads) : threads_(threads) {}

    int32_t expand(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) const override;
    int32_t transpose(int32_t width, int32_t height, int32_t srcStride, int32_t dstStride, const unsigned char* src,
                      unsigned char* dst) const override;
    int32_t sample(int32_t pelSize, const qimg_window* source, qimg_window* destination, int32_t xStep,
                   int32_t yStep) const override;
    int32_t spatialAvg(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b) const override;
    int32_t copyWindow(const qimg_window* from, qimg_window* to) const override;

private:
    int32_t threads_;
};

// Tests: the least traffic per band, so that small regions split into many
// bands; 0 restores the library's own.
void pelThreadedBandBytesForTesting(double bytes);
