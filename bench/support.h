// Benchmark support: planes, the memcpy limit and ratio counters.
//
// "limit" is the ratio of the operation's speed to a memcpy moving the same
// traffic: a memcpy of (read + written) / 2 bytes reads and writes as many
// bytes as the operation does. 1.0 means the operation runs at memory speed.
#pragma once

#include <benchmark/benchmark.h>
#include <zempelc/zempelc.h>

#include <cstdint>
#include <vector>

namespace zb {

// A plane of cols x rows pixels with a 64-byte aligned first row, rows
// padded to a multiple of 64 bytes unless a stride is given.
class Plane {
public:
    Plane(int32_t cols, int32_t rows, int32_t pelSize = 1, int32_t stride = 0);
    qimg_window window(int32_t x = 0, int32_t y = 0);
    qimg_image image(int32_t x = 0, int32_t y = 0);
    unsigned char* data() { return data_; }
    int32_t stride() const { return stride_; }
    int64_t bytes() const { return int64_t{cols_} * rows_ * pelSize_; }

private:
    int32_t cols_, rows_, pelSize_, stride_;
    std::vector<unsigned char> mem_;
    unsigned char* data_;
};

// Seconds one memcpy of `bytes` takes on this machine now (median of a few
// runs).
double memcpySeconds(int64_t bytes);

// Sets bytes processed and the "limit" counter for an operation that reads
// and writes the given bytes per iteration. The memcpy is timed right after
// the operation's own runs, so that with repetitions each operation run is
// held against a copy measured under the same load.
void reportTraffic(benchmark::State& state, int64_t readBytes, int64_t writtenBytes);

// Inhibits every accelerated kernel while alive.
class PortableScope {
public:
    PortableScope();
    ~PortableScope();
};

}  // namespace zb
