// `zempelc demo`: runs every operation on the test chart, writes the chart,
// each result and a contact sheet, and prints what each call produced and
// how fast it ran. Timing repeats the call into the destination the first
// run allocated, so allocation is not part of the figure.
#include "demo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "imageio/formats.h"
#include "imageio/outputfile.h"
#include "imageio/pngio.h"
#include "planes.h"

namespace cli {

using imageio::fileError;
using imageio::Raster;

namespace {

// The chart repeats 120 x 120 fields, so 360 x 240 shows each of the six once. Both sides also
// divide by 2, 3 and 4, the factors used in the cases.
constexpr int32_t kChartWidth = 360;
constexpr int32_t kChartHeight = 240;
// These three limits apply only when the caller gives no positive run count: at least 3 runs, then
// more until 25 ms have passed or 10000 runs are reached.
constexpr double kTimedSeconds = 0.025;
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 10000;

// One row of the demo. The factors and offsets go into the OperationRequest in this order, and
// sixteenBit selects the grey 16-bit chart instead of the RGB one as input.
struct DemoCase {
    Operation operation;
    int32_t a, b;
    int32_t offsetX, offsetY;
    bool sixteenBit;
};

// The order here is the order of the printed table and of the contact sheet, where results[i] is
// labelled from kCases[i]. Transpose's 1, 1 are fillers that neither its name nor its table row
// shows.
const DemoCase kCases[] = {
    {Operation::Transpose, 1, 1, 0, 0, false}, {Operation::Expand, 2, 2, 0, 0, false},
    {Operation::Expand, 3, 3, 0, 0, false},    {Operation::Expand, 4, 3, 0, 0, false},
    {Operation::Expand, 2, 2, 5, 3, false},    {Operation::Sample, 2, 2, 0, 0, false},
    {Operation::Sample, 3, 3, 0, 0, false},    {Operation::Sample, 4, 3, 0, 0, false},
    {Operation::Sample, 3, 3, 1, 1, false},    {Operation::Average, 2, 2, 0, 0, false},
    {Operation::Average, 3, 3, 0, 0, false},   {Operation::Average, 4, 3, 0, 0, false},
    {Operation::Average, 3, 3, 1, 1, false},   {Operation::Sample, 2, 2, 0, 0, true},
};

struct Written {
    std::string path;
    std::string description;
};

std::string describe(const Raster& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " " + imageio::channelName(r.channels) + " " +
           std::to_string(r.depth) + "-bit";
}

// Without PNG support the channel count decides: the 16-bit grey chart gets .pgm, the RGB one
// .ppm.
std::string extensionFor(const Raster& r) {
    if (imageio::pngSupported()) return ".png";
    return r.channels == 1 ? ".pgm" : ".ppm";
}

// This becomes the file name, so two cases must never yield the same one. The offset suffix keeps
// them apart: Average 3, 3 ends in "_3x3" and the same case at 1, 1 in "_3x3_at_1_1".
std::string caseName(const DemoCase& c) {
    std::string name = operationName(c.operation);
    if (c.sixteenBit) name += "16";
    if (c.operation != Operation::Transpose) name += "_" + std::to_string(c.a) + "x" + std::to_string(c.b);
    if (c.offsetX || c.offsetY) name += "_at_" + std::to_string(c.offsetX) + "_" + std::to_string(c.offsetY);
    return name;
}

std::string caseLabel(const DemoCase& c) {
    std::string label = operationName(c.operation);
    if (c.sixteenBit) label += " 16-bit";
    if (c.operation != Operation::Transpose) label += " " + std::to_string(c.a) + "x" + std::to_string(c.b);
    if (c.offsetX || c.offsetY) label += " at (" + std::to_string(c.offsetX) + "," + std::to_string(c.offsetY) + ")";
    return label;
}

// Seconds per run of all planes.
double timeRuns(PlaneRun& run, int runs, int* done) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    int n = 0;
    double elapsed = 0;
    // A positive `runs` is met exactly; zero or less selects the adaptive limits. The body runs
    // before the test, so n is at least 1 and the division below is defined.
    do {
        run.run();
        ++n;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (runs > 0 ? n < runs : (n < kMinRuns || (elapsed < kTimedSeconds && n < kMaxRuns)));
    *done = n;
    return elapsed / n;
}

}  // namespace

int runDemo(const std::string& directory, int runs) {
    // An existing directory is not an error here: the call then returns false but leaves ec clear,
    // so ec is tested and not the result.
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) throw fileError(directory, "cannot create the directory: " + ec.message());
    if (!std::filesystem::is_directory(directory)) throw fileError(directory, "not a directory");
    // The empty test must come first, because back() on an empty string is undefined. "out"
    // becomes "out/", while "out/" stays as it is.
    const std::string prefix = directory.empty() || directory.back() == '/' ? directory : directory + "/";

    const Raster chart = makeChart(kChartWidth, kChartHeight);
    const Raster chart16 = makeChart16(chart);
    std::vector<Written> written;
    // The path is recorded only after the file is written, so a write that throws adds nothing to
    // the closing list.
    auto write = [&](const std::string& name, const Raster& r) {
        const std::string path = prefix + name + extensionFor(r);
        imageio::writeImageFile(path, r);
        written.push_back({path, describe(r)});
    };
    write("chart", chart);
    write("chart16", chart16);

    std::printf("zempelc demo: a %dx%d test chart (RGB, and grey at 16 bits), every operation, into %s\n\n",
                kChartWidth, kChartHeight, prefix.c_str());
    std::printf("%-10s %-8s %-9s %-9s %-15s %-34s %10s %9s\n", "operation", "factors", "input", "output",
                "offset in->out", "transform", "time", "MB/s");

    std::vector<Raster> results;
    results.reserve(std::size(kCases));
    // Starts at the adaptive cap so that the first case can only lower it. The footer's "at least"
    // then holds for every row of the table.
    int fewestRuns = kMaxRuns;
    for (const DemoCase& c : kCases) {
        const Raster& input = c.sixteenBit ? chart16 : chart;
        OperationRequest request{c.operation, c.a, c.b, c.offsetX, c.offsetY};
        PlaneRun run(input, request, "demo " + caseName(c));
        // This run stays outside the timing and must come before timeRuns, or the first allocation
        // would be averaged into the figure.
        run.run();
        int done = 0;
        const double seconds = timeRuns(run, runs, &done);
        fewestRuns = std::min(fewestRuns, done);
        const Geometry g = run.geometry();
        // Gathering comes after the timing, so its cost is not in the figure.
        results.push_back(run.gather());
        write(caseName(c), results.back());

        const std::string factors = c.operation == Operation::Transpose
                                        ? "-"
                                        : std::to_string(c.a) + "x" + std::to_string(c.b);
        const std::string in = std::to_string(input.width) + "x" + std::to_string(input.height);
        const std::string out = std::to_string(g.width) + "x" + std::to_string(g.height);
        const std::string offsets = "(" + std::to_string(c.offsetX) + "," + std::to_string(c.offsetY) + ")->(" +
                                    std::to_string(g.offsetX) + "," + std::to_string(g.offsetY) + ")";
        // A clock too coarse to see the runs gives 0 seconds, which prints as 0 instead of
        // dividing by zero. MB means 10^6 bytes: 518400 bytes in 0.1 ms give 5184.
        const double mbps = seconds > 0 ? static_cast<double>(run.bytesTouched()) / seconds / 1e6 : 0.0;
        // "%7.3f ms" fills the same 10 columns as the header's "%10s", so the two formats must be
        // changed together.
        std::printf("%-10s %-8s %-9s %-9s %-15s %-34s %7.3f ms %9.0f\n",
                    (std::string(operationName(c.operation)) + (c.sixteenBit ? "16" : "")).c_str(), factors.c_str(),
                    in.c_str(), out.c_str(), offsets.c_str(), formatTransform(g.imageFromClient, 4).c_str(),
                    seconds * 1e3, mbps);
    }
    std::printf(
        "\ntime: one image-level call per channel (3 for RGB, 1 for 16-bit grey) into the destination "
        "the first call allocated, mean of %s%d runs;\nMB/s: source plus destination bytes per second (the chart is "
        "small, so these are in-cache figures).\n",
        runs > 0 ? "" : "at least ", runs > 0 ? runs : fewestRuns);

    // The tiles hold pointers to the charts and into `results`, so `results` must not grow from
    // here until the sheet is made.
    std::vector<SheetTile> tiles{{&chart, "chart"}, {&chart16, "chart 16-bit"}};
    for (size_t i = 0; i < results.size(); ++i) tiles.push_back({&results[i], caseLabel(kCases[i])});
    write("contact_sheet", makeContactSheet(tiles, 4, kChartWidth, kChartWidth));

    std::printf("\nfiles:\n");
    for (const Written& w : written) std::printf("  %-40s %s\n", w.path.c_str(), w.description.c_str());
    return 0;
}

}  // namespace cli
