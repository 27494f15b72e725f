// One comparison of an accelerated window entry with its portable kernel, for
// every operation whose entry takes two windows and two factors: random
// shapes and factors from the caller, windows at unaligned starts in planes
// with padded strides, bottom-up rows half the time, and the bytes of both
// destination planes (guards included) compared after each call. An entry
// that declines must leave its destination as it was.
#pragma once

#include <cstdint>
#include <functional>

#include "support/testing.h"

namespace zt {

using WindowKernel = std::function<int32_t(const qimg_window*, qimg_window*, int32_t, int32_t)>;

// Factors (a, b) and a region of `width` x `height` in the smaller image.
struct AccelShape {
    int32_t a, b, width, height;
};

struct AccelComparison {
    WindowKernel accel, kernel;
    int32_t pelSize = 1;
    // True when the destination is the larger image (a*width x b*height, the
    // source width x height); otherwise the source is.
    bool destinationLarger = false;
    std::function<AccelShape(Rng&)> shape;
    std::function<void(Plane&, Rng&)> fillSource;  // optional: other source pixels
};

// Runs `cases` random cases from `seed`; returns how many the entry took.
int compareAccelWithPortable(const AccelComparison& c, int cases, uint32_t seed);

}  // namespace zt
