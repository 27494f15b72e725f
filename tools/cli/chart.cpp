// The demo's test chart: six 120 x 120 fields of detail that show what
// replication, decimation and averaging do. Sizes other than 360 x 240
// repeat the fields.
#include <cmath>

#include "demo.h"

namespace cli {

using imageio::Raster;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr int kField = 120;

// Gratings: vertical ones in the top half, horizontal ones below, in four
// bands of period 2, 3, 4 and 6 pixels.
Rgb fineLines(int x, int y) {
    static const int kPeriod[4] = {2, 3, 4, 6};
    const bool top = y < kField / 2;
    const int band = (top ? x : y - kField / 2) * 4 / kField;
    const int along = top ? x : y;
    const int period = kPeriod[band < 4 ? band : 3];
    const uint8_t v = (along % period) < (period + 1) / 2 ? 255 : 0;
    return {v, v, v};
}

// Four checkerboards with squares of 1, 2, 3 and 4 pixels, each in its own
// pair of colours so that every channel differs.
Rgb checkerboards(int x, int y) {
    static const Rgb kPairs[4][2] = {{{0, 0, 0}, {255, 255, 255}},
                                     {{255, 0, 0}, {0, 255, 255}},
                                     {{0, 0, 255}, {255, 255, 0}},
                                     {{0, 160, 0}, {255, 0, 255}}};
    const int q = (y >= kField / 2) * 2 + (x >= kField / 2);
    const int size = q + 1;
    return kPairs[q][((x / size) + (y / size)) % 2];
}

// Concentric rings two pixels wide every six pixels around a red disc.
Rgb rings(int x, int y) {
    const double dx = x - (kField - 1) / 2.0, dy = y - (kField - 1) / 2.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r < 8) return {220, 30, 30};
    if (r >= kField / 2.0 - 2) return {255, 255, 255};
    return static_cast<int>(r) % 6 < 2 ? Rgb{20, 20, 60} : Rgb{240, 240, 220};
}

// A smooth grey ramp above a ramp of 16 steps.
Rgb greyRamps(int x, int y) {
    const uint8_t v = y < kField / 2 ? static_cast<uint8_t>(x * 255 / (kField - 1))
                                     : static_cast<uint8_t>(x * 16 / kField * 17);
    return {v, v, v};
}

Rgb colourGradient(int x, int y) {
    const auto r = static_cast<uint8_t>(x * 255 / (kField - 1));
    const auto g = static_cast<uint8_t>(y * 255 / (kField - 1));
    return {r, g, static_cast<uint8_t>(255 - r)};
}

// cos(pi r^2 / 120): the local frequency rises to half a cycle per pixel at
// the field's edge, so any decimation aliases visibly.
Rgb zonePlate(int x, int y) {
    const double dx = x - kField / 2.0, dy = y - kField / 2.0;
    const double v = 127.5 + 127.5 * std::cos(3.14159265358979323846 * (dx * dx + dy * dy) / kField);
    const auto g = static_cast<uint8_t>(std::lround(v));
    return {g, g, g};
}

}  // namespace

Raster makeChart(int32_t width, int32_t height) {
    Raster chart = imageio::makeRaster(width, height, 3, 8, "chart");
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int fx = x % kField, fy = y % kField;
            Rgb c{};
            switch ((y / kField % 2) * 3 + x / kField % 3) {
                case 0: c = fineLines(fx, fy); break;
                case 1: c = checkerboards(fx, fy); break;
                case 2: c = rings(fx, fy); break;
                case 3: c = greyRamps(fx, fy); break;
                case 4: c = colourGradient(fx, fy); break;
                default: c = zonePlate(fx, fy); break;
            }
            uint8_t* p = chart.samples8.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return chart;
}

Raster makeChart16(const Raster& chart) {
    Raster grey = imageio::makeRaster(chart.width, chart.height, 1, 16, "chart");
    for (int32_t y = 0; y < chart.height; ++y) {
        for (int32_t x = 0; x < chart.width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(chart.width) + static_cast<size_t>(x);
            const uint8_t* p = chart.samples8.data() + i * 3;
            const unsigned luma = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
            // The low byte carries a fine texture of its own, so a result
            // that dropped or swapped bytes would show.
            grey.samples16[i] = static_cast<uint16_t>(luma << 8 | ((x * 7 + y * 13) & 0xFF));
        }
    }
    return grey;
}

}  // namespace cli
