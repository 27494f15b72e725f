// Fuzz target support: pixel buffers with guard bytes, case descriptions and
// the check that aborts.
#pragma once

#include <zempelc/zempelc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/plane.h"

namespace zf {

// Pixel buffers between guard bytes that must survive every call, which can
// be snapshotted to prove what changed: the planes the tests use.
using Buffer = zt::Plane;

// With ZEMPELC_FUZZ_VERBOSE=1 in the environment the targets describe each
// case before the call, so a replayed finding tells what it was.
inline bool verbose() {
    static const bool on = [] {
        const char* v = std::getenv("ZEMPELC_FUZZ_VERBOSE");
        return v && v[0] == '1';
    }();
    return on;
}

inline void describe(const char* what, const qimg_window& w) {
    if (!verbose()) return;
    std::fprintf(stderr, "%s: {%d, %d, %d, %d} root (%d, %d) stride %d pelSize %d data %p\n", what, w.x, w.y, w.width,
                 w.height, w.rootX, w.rootY, w.stride, w.pelSize, w.data);
}

// Aborts, so the fuzzer reports the input, when a condition fails.
inline void require(bool condition, const char* what = "") {
    if (condition) return;
    if (verbose()) std::fprintf(stderr, "failed: %s\n", what);
    std::abort();
}

}  // namespace zf
