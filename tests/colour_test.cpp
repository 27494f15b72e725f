// The colour library against the single-channel operations: on random
// windows (odd sizes, negative strides, partial blocks, positions on both
// sides of 0, source and destination in one buffer), each channel of a
// colour call's result is what the single-channel call gives on that
// channel's plane, split out with a plain loop, with the same status; the
// bytes around the windows are compared too. Then the image level (sizes,
// offsets, transforms), refusals, the hook's routine names, and placements
// in one buffer whose pixels start at different bytes of a pixel, which no
// single-channel plane can express.
#include <gtest/gtest.h>
#include <zempelc/zempelc_colour.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sample/sample.h"
#include "support/testing.h"

namespace {

using Rng = zt::Rng;
using zt::uniform;

// A row of `slots` pixel slots of `pel` bytes: pixel k of a colour buffer
// and pixel k of each of its planes are the same pixel.
struct Buffer {
    int32_t pel = 1;
    std::vector<unsigned char> bytes;
    Buffer(int32_t pelSize, int64_t slots) : pel(pelSize), bytes(static_cast<size_t>(slots * pelSize)) {}
    unsigned char* slot(int64_t k) { return bytes.data() + k * pel; }
    int64_t slots() const { return static_cast<int64_t>(bytes.size()) / pel; }
};

// Where a window lies in its buffer: first pixel's slot, stride in pixels
// (either sign), size, image position.
struct Geometry {
    int64_t first;
    int32_t stride, width, height, x, y;
};

// Slots a geometry needs from its first pixel's slot back (negative
// strides) and on.
int64_t slotsBefore(const Geometry& g) { return g.stride < 0 ? int64_t{-g.stride} * std::max(g.height - 1, 0) : 0; }
int64_t slotsFrom(const Geometry& g) {
    return (g.stride > 0 ? int64_t{g.stride} * std::max(g.height - 1, 0) : 0) + g.width;
}

qimg_window windowOn(Buffer& buffer, const Geometry& g) {
    qimg_window w{};
    w.width = g.width;
    w.height = g.height;
    w.x = g.x;
    w.y = g.y;
    // The buffer's origin, for windows with rows going down: slot 0 of a
    // grid of rows `stride` pixels apart.
    if (g.stride > 0) {
        w.rootY = static_cast<int32_t>(g.first / g.stride);
        w.rootX = static_cast<int32_t>(g.first % g.stride);
    }
    w.owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer.bytes.data()));
    w.stride = g.stride;
    w.data = buffer.slot(g.first);
    w.pelSize = buffer.pel;
    return w;
}

// Channel c of a colour buffer as a plane of `bytes`-byte pixels.
Buffer planeOf(const Buffer& colour, int32_t bytes, int32_t c) {
    Buffer plane(bytes, colour.slots());
    for (int64_t k = 0; k < colour.slots(); ++k)
        std::memcpy(plane.slot(k), colour.bytes.data() + k * colour.pel + c * bytes, static_cast<size_t>(bytes));
    return plane;
}

// The operations as window calls with two factors (Transpose ignores them).
using ColourFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t, int32_t);
using PlaneFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t);
struct Op {
    const char* name;
    int32_t bytes;  // of a channel
    int32_t argStatus;
    ColourFn colour;
    PlaneFn plane;
    // Destination position from the source's, before jitter.
    enum class Map { expand, shrink, exchange } map;
};

int32_t colourTranspose(const qimg_window* s, qimg_window* d, int32_t channels, int32_t, int32_t) {
    return qipc_pelTransposeWindow8(s, d, channels);
}
int32_t planeTranspose(const qimg_window* s, qimg_window* d, int32_t, int32_t) {
    return qip_pelTransposeWindow8(s, d);
}
int32_t planeSample16(const qimg_window* s, qimg_window* d, int32_t a, int32_t b) {
    int32_t processed = 0;
    return pelSampleWindowCore16(s, d, a, b, &processed);
}

const Op kOps[] = {
    {"Expand", 1, QIP_E_EXPAND_ARG, qipc_pelExpandWindow8, qip_pelExpandWindow8, Op::Map::expand},
    {"Transpose", 1, QIP_E_TRANSPOSE_ARG, colourTranspose, planeTranspose, Op::Map::exchange},
    {"Sample8", 1, QIP_E_SAMPLE_ARG, qipc_pelSampleWindow8, qip_pelSampleWindow8, Op::Map::shrink},
    {"Sample16", 2, QIP_E_SAMPLE_ARG, qipc_pelSampleWindow16, planeSample16, Op::Map::shrink},
    {"SpatialAvg", 1, QIP_E_SPATIALAVG_ARG, qipc_pelSpatialAvgWindow8, qip_pelSpatialAvgWindow8, Op::Map::shrink},
};

void PrintTo(const Op& op, std::ostream* os) { *os << op.name; }

Geometry randomGeometry(Rng& rng, int32_t x, int32_t y) {
    Geometry g{};
    g.width = uniform(rng, 0, 11);
    g.height = uniform(rng, 0, 7);
    g.stride = std::max(g.width, 1) + uniform(rng, 0, 3);
    if (uniform(rng, 0, 3) == 0) g.stride = -g.stride;
    g.x = x;
    g.y = y;
    return g;
}

// A case: source and destination geometries, in two buffers or one.
struct Case {
    Geometry s, d;
    bool oneBuffer;
    int64_t slots;  // of each buffer
    int32_t a, b;
};

Case randomCase(Rng& rng, const Op& op) {
    Case c{};
    c.a = uniform(rng, 1, 4);
    c.b = uniform(rng, 1, 4);
    c.s = randomGeometry(rng, uniform(rng, -9, 9), uniform(rng, -9, 9));
    const int32_t jx = uniform(rng, -3, 3), jy = uniform(rng, -3, 3);
    const auto down = [](int32_t v, int32_t f) { return v >= 0 ? v / f : -((-v + f - 1) / f); };
    switch (op.map) {
        case Op::Map::expand: c.d = randomGeometry(rng, c.s.x * c.a + jx, c.s.y * c.b + jy); break;
        case Op::Map::shrink: c.d = randomGeometry(rng, down(c.s.x, c.a) + jx / 2, down(c.s.y, c.b) + jy / 2); break;
        case Op::Map::exchange: c.d = randomGeometry(rng, c.s.y + jx / 2, c.s.x + jy / 2); break;
    }
    if (op.map == Op::Map::expand) {
        c.d.width = std::min(c.d.width + 8, 24);
        c.d.height = std::min(c.d.height + 6, 18);
        c.d.stride = c.d.stride < 0 ? -std::max(-c.d.stride, c.d.width) : std::max(c.d.stride, c.d.width);
    }
    constexpr int64_t kMargin = 5;  // guard pixels
    c.oneBuffer = uniform(rng, 0, 2) == 0;
    c.s.first = kMargin + slotsBefore(c.s);
    const int64_t sourceEnd = c.s.first + slotsFrom(c.s);
    if (c.oneBuffer) {
        // Anywhere from overlapping the source's start to past its end,
        // sometimes with the source's stride, so that the rows interleave.
        if (uniform(rng, 0, 1) == 0 && c.s.stride > 0 && c.d.stride > 0 && c.d.width <= c.s.stride)
            c.d.stride = c.s.stride;
        c.d.first = std::max<int64_t>(kMargin + slotsBefore(c.d), uniform(rng, 0, static_cast<int32_t>(sourceEnd)));
        c.slots = std::max(sourceEnd, c.d.first + slotsFrom(c.d)) + kMargin;
    } else {
        c.d.first = kMargin + slotsBefore(c.d);
        c.slots = std::max(sourceEnd, c.d.first + slotsFrom(c.d)) + kMargin;
    }
    return c;
}

std::string describe(const Case& c) {
    const auto g = [](const Geometry& w) {
        return "{first " + std::to_string(w.first) + " stride " + std::to_string(w.stride) + " " +
               std::to_string(w.width) + "x" + std::to_string(w.height) + " at " + std::to_string(w.x) + "," +
               std::to_string(w.y) + "}";
    };
    return "source " + g(c.s) + " destination " + g(c.d) + (c.oneBuffer ? " one buffer" : "") + " factors " +
           std::to_string(c.a) + "," + std::to_string(c.b);
}

void fillRandom(Rng& rng, std::vector<unsigned char>& bytes) {
    for (auto& v : bytes) v = static_cast<unsigned char>(uniform(rng, 0, 255));
}

class ColourOp : public testing::TestWithParam<Op> {};

// The strong oracle: each channel as a plane through the single-channel
// call, on 200 random cases per channel count.
TEST_P(ColourOp, EachChannelIsTheSingleChannelResult) {
    const Op& op = GetParam();
    Rng rng(20270101);
    for (int32_t channels = 1; channels <= 4; ++channels) {
        for (int n = 0; n < 200; ++n) {
            const Case c = randomCase(rng, op);
            SCOPED_TRACE(std::to_string(channels) + " channels, " + describe(c));
            const int32_t pel = channels * op.bytes;
            Buffer source(pel, c.slots), destination(pel, c.slots);
            fillRandom(rng, source.bytes);
            fillRandom(rng, destination.bytes);
            Buffer& to = c.oneBuffer ? source : destination;
            const qimg_window s = windowOn(source, c.s);
            qimg_window d = windowOn(to, c.d);
            std::vector<Buffer> sourcePlanes, destinationPlanes;
            for (int32_t k = 0; k < channels; ++k) {
                sourcePlanes.push_back(planeOf(source, op.bytes, k));
                destinationPlanes.push_back(planeOf(to, op.bytes, k));
            }

            const int32_t status = op.colour(&s, &d, channels, c.a, c.b);
            for (int32_t k = 0; k < channels; ++k) {
                Buffer& planeTo = c.oneBuffer ? sourcePlanes[size_t(k)] : destinationPlanes[size_t(k)];
                const qimg_window ps = windowOn(sourcePlanes[size_t(k)], c.s);
                qimg_window pd = windowOn(planeTo, c.d);
                ASSERT_EQ(op.plane(&ps, &pd, c.a, c.b), status) << "channel " << k;
                ASSERT_EQ(planeOf(to, op.bytes, k).bytes, planeTo.bytes) << "channel " << k;
            }
            if (!c.oneBuffer) {
                for (int32_t k = 0; k < channels; ++k)
                    ASSERT_EQ(planeOf(source, op.bytes, k).bytes, sourcePlanes[size_t(k)].bytes) << "source changed";
            }
        }
    }
}

// Channel counts outside 1 to 4, and pixels of another size than the call's
// (one channel more or fewer, 8-bit for 16-bit and the other way round), are
// refused with the operation's argument status and nothing written.
TEST_P(ColourOp, BadChannelsAndPixelSizesWriteNothing) {
    const Op& op = GetParam();
    struct Bad {
        int32_t channels, pel;
    };
    std::vector<Bad> bad = {{0, 1}, {-1, 1}, {5, 5}, {8, 8}, {INT32_MIN, 1}};
    for (int32_t channels = 1; channels <= 4; ++channels) {
        const int32_t right = channels * op.bytes;
        for (int32_t pel : {right - 1, right + 1, op.bytes == 1 ? 2 * channels : channels, 0})
            if (pel != right) bad.push_back({channels, pel});
    }
    Rng rng(7);
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::to_string(b.channels) + " channels, pixels of " + std::to_string(b.pel));
        const int32_t pel = std::max(b.pel, 1);
        Buffer source(pel, 200), destination(pel, 200);
        fillRandom(rng, source.bytes);
        fillRandom(rng, destination.bytes);
        const std::vector<unsigned char> before = destination.bytes;
        qimg_window s = windowOn(source, Geometry{0, 8, 8, 8, 0, 0});
        qimg_window d = windowOn(destination, Geometry{0, 8, 8, 8, 0, 0});
        s.pelSize = d.pelSize = b.pel;
        EXPECT_EQ(op.colour(&s, &d, b.channels, 2, 2), op.argStatus);
        EXPECT_EQ(destination.bytes, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, ColourOp, testing::ValuesIn(kOps), zt::ParamName{});

// The image-level calls against the single-channel ones on each channel's
// plane: unbound destinations get the size, offset, pixel size and
// transform the single-channel call gives, and their channels its pixels;
// bound ones are written where it writes.
using ColourImageFn = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t, int32_t);
using PlaneImageFn = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t);
struct ImageOp {
    const char* name;
    int32_t bytes;
    ColourImageFn colour;
    PlaneImageFn plane;
};
int32_t colourTransposeImage(const qimg_image* s, qimg_image* d, int32_t channels, int32_t, int32_t) {
    return qipc_pelTranspose8(s, d, channels);
}
int32_t planeTransposeImage(const qimg_image* s, qimg_image* d, int32_t, int32_t) { return qip_pelTranspose8(s, d); }
const ImageOp kImageOps[] = {
    {"Expand", 1, qipc_pelExpand8, qip_pelExpand8},
    {"Transpose", 1, colourTransposeImage, planeTransposeImage},
    {"Sample8", 1, qipc_pelSample8, qip_pelSample8},
    {"Sample16", 2, qipc_pelSample16, qip_pelSample16},
    {"SpatialAvg", 1, qipc_pelSpatialAvg8, qip_pelSpatialAvg8},
};

// The destination's pixels as channel c's plane, row by row.
std::vector<unsigned char> channelOf(const qimg_image& img, int32_t bytes, int32_t c) {
    std::vector<unsigned char> out;
    const auto* data = static_cast<const unsigned char*>(img.data);
    for (int64_t r = 0; r < img.height; ++r)
        for (int64_t j = 0; j < img.width; ++j) {
            const unsigned char* p = data + (r * img.stride + j) * img.pelSize + c * bytes;
            out.insert(out.end(), p, p + bytes);
        }
    return out;
}

TEST(ColourImage, EachChannelIsTheSingleChannelImage) {
    Rng rng(31);
    for (const ImageOp& op : kImageOps) {
        for (int32_t channels = 1; channels <= 4; ++channels) {
            for (int n = 0; n < 12; ++n) {
                const int32_t width = uniform(rng, 1, 13), height = uniform(rng, 1, 9);
                const int32_t x = uniform(rng, -7, 7), y = uniform(rng, -7, 7);
                const int32_t a = uniform(rng, 1, 4), b = uniform(rng, 1, 4);
                const bool bound = n % 3 == 2;
                SCOPED_TRACE(std::string(op.name) + " " + std::to_string(channels) + " channels, " +
                             std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) + "," +
                             std::to_string(y) + (bound ? " bound" : ""));
                const int32_t pel = channels * op.bytes;
                Buffer pixels(pel, int64_t{width} * height);
                fillRandom(rng, pixels.bytes);
                qimg_image source = zt::unboundImage();
                ASSERT_EQ(qimg_image_assignExternal(&source, pel, width, height, width, pixels.bytes.data()), 0);
                source.offsetX = x;
                source.offsetY = y;
                const qmath_xformLinear start{1, 0.5, 0, 2, 3, -1};
                zt::setImageFromClient(source, start);
                qimg_image destination = zt::unboundImage();
                Buffer bound0(pel, 100);
                fillRandom(rng, bound0.bytes);
                if (bound) {
                    ASSERT_EQ(qimg_image_assignExternal(&destination, pel, 10, 10, 10, bound0.bytes.data()), 0);
                    destination.offsetX = uniform(rng, -4, 4);
                    destination.offsetY = uniform(rng, -4, 4);
                }
                const int32_t status = op.colour(&source, &destination, channels, a, b);
                for (int32_t k = 0; k < channels; ++k) {
                    Buffer plane = planeOf(pixels, op.bytes, k);
                    qimg_image ps = zt::unboundImage();
                    ASSERT_EQ(qimg_image_assignExternal(&ps, op.bytes, width, height, width, plane.bytes.data()), 0);
                    ps.offsetX = x;
                    ps.offsetY = y;
                    zt::setImageFromClient(ps, start);
                    qimg_image pd = zt::unboundImage();
                    Buffer boundPlane = planeOf(bound0, op.bytes, k);
                    if (bound) {
                        ASSERT_EQ(qimg_image_assignExternal(&pd, op.bytes, 10, 10, 10, boundPlane.bytes.data()), 0);
                        pd.offsetX = destination.offsetX;
                        pd.offsetY = destination.offsetY;
                    }
                    ASSERT_EQ(op.plane(&ps, &pd, a, b), status) << "channel " << k;
                    EXPECT_EQ(pd.bound, destination.bound);
                    if (pd.bound) {
                        EXPECT_EQ(destination.pelSize, pel);
                        EXPECT_EQ(pd.width, destination.width);
                        EXPECT_EQ(pd.height, destination.height);
                        EXPECT_EQ(pd.offsetX, destination.offsetX);
                        EXPECT_EQ(pd.offsetY, destination.offsetY);
                        EXPECT_EQ(channelOf(pd, op.bytes, 0), channelOf(destination, op.bytes, k)) << "channel " << k;
                        zt::expectLinear(zt::imageFromClient(destination), zt::imageFromClient(pd));
                    }
                    EXPECT_EQ(qimg_image_destruct(&pd), 0);
                    EXPECT_EQ(qimg_image_destruct(&ps), 0);
                }
                EXPECT_EQ(qimg_image_destruct(&destination), 0);
                EXPECT_EQ(qimg_image_destruct(&source), 0);
            }
        }
    }
}

// Refused at image level before an unbound destination is given a buffer:
// a bad channel count, or a source of pixels of another size.
TEST(ColourImage, RefusalsLeaveTheDestinationUnbound) {
    Buffer pixels(4, 64);
    for (const ImageOp& op : kImageOps) {
        for (const auto& [channels, pel] : {std::pair{0, 4}, {5, 4}, {3, 4}, {2, op.bytes == 1 ? 4 : 2}}) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(channels) + " channels of pixels of " +
                         std::to_string(pel));
            qimg_image source = zt::unboundImage();
            ASSERT_EQ(qimg_image_assignExternal(&source, pel, 8, 8, 8, pixels.bytes.data()), 0);
            qimg_image destination = zt::unboundImage();
            const int32_t status = op.colour(&source, &destination, channels, 2, 2);
            EXPECT_LT(status, 0);
            EXPECT_EQ(destination.bound, 0);
            EXPECT_EQ(qimg_image_destruct(&source), 0);
        }
    }
}

// Each call asks the hook once about its routine, whatever the channel
// count; inhibited or not, the pixels are the same.
TEST(ColourHook, AsksTheColourRoutineNames) {
    struct Named {
        const Op* op;
        const wchar_t* routine;
    };
    const Named named[] = {{&kOps[0], L"qipc_pelExpand"},
                           {&kOps[1], L"qipc_pelTranspose"},
                           {&kOps[2], L"qipc_pelSample"},
                           {&kOps[3], L"qipc_pelSample16"},
                           {&kOps[4], L"qipc_pelSpatialAvg"}};
    for (const Named& n : named) {
        for (int32_t channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(n.op->name) + " " + std::to_string(channels));
            const int32_t pel = channels * n.op->bytes;
            std::vector<unsigned char> results[2];
            for (bool inhibit : {false, true}) {
                Rng rng(3);
                Buffer source(pel, 16 * 16), destination(pel, 32 * 32);
                fillRandom(rng, source.bytes);
                const qimg_window s = windowOn(source, Geometry{0, 16, 16, 16, 0, 0});
                qimg_window d = windowOn(destination, Geometry{0, 32, 32, 32, 0, 0});
                zt::HookScope hook(inhibit);
                ASSERT_EQ(n.op->colour(&s, &d, channels, 2, 2), 0);
                EXPECT_EQ(zt::HookScope::asked(), std::vector<std::wstring>{n.routine});
                results[inhibit ? 1 : 0] = destination.bytes;
            }
            EXPECT_EQ(results[0], results[1]);
        }
    }
}

// Source and destination in one buffer with their first pixels at any byte
// (not only on pixel boundaries): a call that runs writes what it writes from
// a copy of the source elsewhere, and a refused one writes nothing. Spatial
// average never refuses; the others refuse only windows whose bytes meet.
TEST_P(ColourOp, OneBufferAtAnyByteNeverCorrupts) {
    const Op& op = GetParam();
    Rng rng(99);
    for (int32_t channels = 2; channels <= 4; ++channels) {
        const int32_t pel = channels * op.bytes;
        for (int n = 0; n < 300; ++n) {
            Case c = randomCase(rng, op);
            // Same stride, rows going down, so the placement is on one grid.
            c.s.stride = std::abs(c.s.stride);
            c.d.stride = c.s.stride = std::max({c.s.stride, c.d.width, 1});
            const int64_t shift = uniform(rng, -2 * pel, 2 * pel + 1);
            const int64_t bytes = (c.slots + 2 * c.s.stride * 8 + 40) * pel;
            std::vector<unsigned char> original(static_cast<size_t>(bytes));
            fillRandom(rng, original);
            const int64_t sourceAt = 8 * pel, destinationAt = sourceAt + (c.d.first - c.s.first) * pel + shift;
            if (destinationAt < 0 || destinationAt + (int64_t{c.d.stride} * c.d.height + c.d.width) * pel > bytes)
                continue;
            SCOPED_TRACE(std::to_string(channels) + " channels, shift " + std::to_string(shift) + ", " + describe(c));
            const auto window = [&](std::vector<unsigned char>& buffer, int64_t at, const Geometry& g) {
                qimg_window w{};
                w.width = g.width;
                w.height = g.height;
                w.x = g.x;
                w.y = g.y;
                w.stride = g.stride;
                w.data = buffer.data() + at;
                w.pelSize = pel;
                w.owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer.data()));
                // Origin at byte 0 of the buffer where the pixel grid allows.
                w.rootY = static_cast<int32_t>(at / pel / g.stride);
                w.rootX = static_cast<int32_t>(at / pel % g.stride);
                return w;
            };
            std::vector<unsigned char> apart = original, copy = original, inPlace = original;
            const qimg_window fromCopy = window(copy, sourceAt, c.s);
            qimg_window toApart = window(apart, destinationAt, c.d);
            const int32_t want = op.colour(&fromCopy, &toApart, channels, c.a, c.b);
            ASSERT_GE(want, 0);
            const qimg_window s = window(inPlace, sourceAt, c.s);
            qimg_window d = window(inPlace, destinationAt, c.d);
            const int32_t status = op.colour(&s, &d, channels, c.a, c.b);
            if (status >= 0) {
                ASSERT_EQ(inPlace, apart);
            } else {
                ASSERT_NE(op.argStatus, QIP_E_SPATIALAVG_ARG) << "Spatial average never refuses";
                ASSERT_TRUE(status == QFAM_E_OVERLAP || status == QIP_E_TRANSPOSE_OVERLAP) << status;
                ASSERT_EQ(inPlace, original);
            }
        }
    }
}

// The threaded forms write what the single-threaded ones write, with the same
// status, on images large enough to be cut into bands.
TEST(ColourThreads, SameAsSingleThreaded) {
    using ThreadedFn = int32_t (*)(const qimg_window*, qimg_window*, int32_t, int32_t, int32_t, int32_t);
    struct Pair {
        const Op* op;
        ThreadedFn threaded;
    };
    const Pair pairs[] = {
        {&kOps[0], qipt_pelcExpandWindow8},
        {&kOps[1], [](const qimg_window* s, qimg_window* d, int32_t channels, int32_t, int32_t,
                      int32_t threads) { return qipt_pelcTransposeWindow8(s, d, channels, threads); }},
        {&kOps[2], qipt_pelcSampleWindow8},
        {&kOps[3], qipt_pelcSampleWindow16},
        {&kOps[4], qipt_pelcSpatialAvgWindow8},
    };
    Rng rng(5);
    for (const Pair& p : pairs) {
        for (int32_t channels : {1, 3, 4}) {
            SCOPED_TRACE(std::string(p.op->name) + " " + std::to_string(channels));
            const int32_t pel = channels * p.op->bytes;
            const int32_t side = 800, out = p.op->map == Op::Map::expand ? 2 * side : side;  // several bands
            Buffer source(pel, int64_t{side} * side), one(pel, int64_t{out} * out);
            fillRandom(rng, source.bytes);
            fillRandom(rng, one.bytes);
            Buffer many = one;
            const qimg_window s = windowOn(source, Geometry{0, side, side - 1, side - 3, 0, 0});
            qimg_window d1 = windowOn(one, Geometry{0, out, out - 1, out, 1, 0});
            qimg_window d2 = windowOn(many, Geometry{0, out, out - 1, out, 1, 0});
            const int32_t want = p.op->colour(&s, &d1, channels, 2, 2);
            EXPECT_EQ(p.threaded(&s, &d2, channels, 2, 2, 4), want);
            EXPECT_EQ(many.bytes, one.bytes);
            EXPECT_EQ(p.threaded(&s, &d2, channels, 2, 2, -1), p.op->argStatus);
            EXPECT_EQ(p.threaded(&s, &d2, 9, 2, 2, 4), p.op->argStatus);
        }
    }
}

// The image-level threaded forms give the destination the single-threaded
// call's size, offset, transform and pixels.
TEST(ColourThreads, ImagesSameAsSingleThreaded) {
    using ThreadedImageFn = int32_t (*)(const qimg_image*, qimg_image*, int32_t, int32_t, int32_t, int32_t);
    struct Pair {
        const ImageOp* op;
        ThreadedImageFn threaded;
    };
    const Pair pairs[] = {
        {&kImageOps[0], qipt_pelcExpand8},
        {&kImageOps[1], [](const qimg_image* s, qimg_image* d, int32_t channels, int32_t, int32_t,
                           int32_t threads) { return qipt_pelcTranspose8(s, d, channels, threads); }},
        {&kImageOps[2], qipt_pelcSample8},
        {&kImageOps[3], qipt_pelcSample16},
        {&kImageOps[4], qipt_pelcSpatialAvg8},
    };
    Rng rng(8);
    for (const Pair& p : pairs) {
        for (int32_t channels : {2, 3}) {
            SCOPED_TRACE(std::string(p.op->name) + " " + std::to_string(channels));
            const int32_t pel = channels * p.op->bytes, side = 1031;  // a few MiB: several bands
            Buffer pixels(pel, int64_t{side} * side);
            fillRandom(rng, pixels.bytes);
            qimg_image source = zt::unboundImage();
            ASSERT_EQ(qimg_image_assignExternal(&source, pel, side, side, side, pixels.bytes.data()), 0);
            source.offsetX = -3;
            source.offsetY = 5;
            qimg_image one = zt::unboundImage(), many = zt::unboundImage();
            ASSERT_EQ(p.op->colour(&source, &one, channels, 2, 3), 0);
            ASSERT_EQ(p.threaded(&source, &many, channels, 2, 3, 4), 0);
            EXPECT_EQ(many.width, one.width);
            EXPECT_EQ(many.height, one.height);
            EXPECT_EQ(many.offsetX, one.offsetX);
            EXPECT_EQ(many.offsetY, one.offsetY);
            for (int32_t k = 0; k < channels; ++k)
                EXPECT_EQ(channelOf(many, p.op->bytes, k), channelOf(one, p.op->bytes, k));
            zt::expectLinear(zt::imageFromClient(many), zt::imageFromClient(one));
            EXPECT_EQ(p.threaded(&source, &many, 0, 2, 3, 4), p.op->colour(&source, &one, 0, 2, 3));
            for (qimg_image* img : {&one, &many, &source}) EXPECT_EQ(qimg_image_destruct(img), 0);
        }
    }
}

}  // namespace
