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

#include "support/plane.h"

namespace zb {

// Planes of cols x rows pixels, constructed as Plane(cols, rows, pelSize,
// stride): a 64-byte aligned first row, rows padded to a multiple of 64 bytes
// unless a stride is given, between guard bytes.
using Plane = zt::Plane;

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
