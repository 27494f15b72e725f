// The interleaved colour operations (internal interface): pixels of 1 to 4
// channels of 1 byte (2 bytes for Sample16), each one more member of the
// single-channel operation's own window core, with its own kernels. Every
// call first refuses a channel count outside 1 to 4 with the operation's
// argument status; the core then refuses windows of another pixel size.
// A runner, when given, runs the kernel work (the threading library's).
#pragma once

#include <zemfamily/zemfamily.h>

class PelKernelRun;

int32_t pelcExpandWindow(const qimg_window* source, qimg_window* destination, int32_t channels, int32_t a, int32_t b,
                         const PelKernelRun* run);
int32_t pelcExpandImage(const qimg_image* source, qimg_image* destination, int32_t channels, int32_t a, int32_t b,
                        const PelKernelRun* run);
int32_t pelcTransposeWindow(const qimg_window* source, qimg_window* destination, int32_t channels,
                            const PelKernelRun* run);
int32_t pelcTransposeImage(const qimg_image* source, qimg_image* destination, int32_t channels,
                           const PelKernelRun* run);
// channelBytes: 1 for the 8-bit calls, 2 for the 16-bit ones.
int32_t pelcSampleWindow(const qimg_window* source, qimg_window* destination, int32_t channelBytes, int32_t channels,
                         int32_t xStep, int32_t yStep, const PelKernelRun* run);
int32_t pelcSampleImage(const qimg_image* source, qimg_image* destination, int32_t channelBytes, int32_t channels,
                        int32_t xStep, int32_t yStep, const PelKernelRun* run);
int32_t pelcSpatialAvgWindow(const qimg_window* source, qimg_window* destination, int32_t channels, int32_t a,
                             int32_t b, const PelKernelRun* run);
int32_t pelcSpatialAvgImage(const qimg_image* source, qimg_image* destination, int32_t channels, int32_t a, int32_t b,
                            const PelKernelRun* run);
