// Banded PNG compression: the rows are filtered here on the caller's thread
// (cheap beside deflate), the bands deflated by a few worker threads, and
// the results handed to the sink in order as they complete.
#include "pngbands.h"

#ifdef ZEMPELC_CLI_HAVE_PNG

#  include <zlib.h>

#  include <algorithm>
#  include <condition_variable>
#  include <cstdlib>
#  include <cstring>
#  include <deque>
#  include <future>
#  include <mutex>
#  include <stdexcept>
#  include <string>
#  include <thread>
#  include <vector>

#  include "rowio.h"
#  include "workers.h"

namespace imageio {

namespace {

// The filters in the order libpng tries them; ties go to the earlier one.
const int kFilterOrder[5] = {kPngFilterNone, kPngFilterSub, kPngFilterUp, kPngFilterAverage, kPngFilterPaeth};

int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The prediction of filter type K (1 sub .. 4 paeth) from the left, upper
// and upper left bytes.
template <int K>
int predict(int a, int b, int c) {
    if (K == 1) return a;
    if (K == 2) return b;
    if (K == 3) return (a + b) / 2;
    return paeth(a, b, c);
}

// Filter type K of `row` into out[1..n], the filter type in out[0]; the
// first pixel's bytes have no left neighbours. One loop a type, so that the
// compiler can widen them.
template <int K>
void filterAs(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out) {
    out[0] = static_cast<uint8_t>(K);
    uint8_t* d = out + 1;
    const size_t head = std::min(bpp, n);
    for (size_t i = 0; i < head; ++i) d[i] = static_cast<uint8_t>((row[i] - predict<K>(0, up[i], 0)) & 0xFF);
    for (size_t i = head; i < n; ++i)
        d[i] = static_cast<uint8_t>((row[i] - predict<K>(row[i - bpp], up[i], up[i - bpp])) & 0xFF);
}

void filterAs(int k, const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, uint8_t* out) {
    switch (k) {
        case 0: std::memcpy(out + 1, row, n), out[0] = 0; break;
        case 1: filterAs<1>(row, up, n, bpp, out); break;
        case 2: filterAs<2>(row, up, n, bpp, out); break;
        case 3: filterAs<3>(row, up, n, bpp, out); break;
        default: filterAs<4>(row, up, n, bpp, out); break;
    }
}

// libpng's measure of a filtered row: the sum of its bytes taken as signed
// magnitudes.
size_t measure(const uint8_t* filtered, size_t n) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += filtered[i] < 128 ? filtered[i] : 256u - filtered[i];
    return sum;
}

// libpng's choice: the one filter of the set, or among several the one of
// least measure, 'none' when it is in the set being the first to beat.
void filterRow(const uint8_t* row, const uint8_t* up, size_t n, size_t bpp, int filters, uint8_t* out,
               std::vector<uint8_t>& trial) {
    int only = -1, count = 0;
    for (int k = 0; k < 5; ++k)
        if (filters & kFilterOrder[k]) only = k, ++count;
    if (count == 1) {
        filterAs(only, row, up, n, bpp, out);
        return;
    }
    trial.resize(n + 1);
    filterAs(0, row, up, n, bpp, out);
    size_t best = (filters & kPngFilterNone) ? measure(out + 1, n) : SIZE_MAX - 256;
    for (int k = 1; k < 5; ++k) {
        if (!(filters & kFilterOrder[k])) continue;
        filterAs(k, row, up, n, bpp, trial.data());
        const size_t sum = measure(trial.data() + 1, n);
        if (sum < best) {
            best = sum;
            std::memcpy(out, trial.data(), n + 1);
        }
    }
}

constexpr size_t kWindow = 32768;

struct Band {
    std::vector<uint8_t> input;       // filtered rows
    std::vector<uint8_t> dictionary;  // the filtered bytes just before them
    bool first = false, last = false;
    std::vector<uint8_t> output;
    uLong adler = 1;
    std::string error;
};

// The zlib header for a 32 KiB window at `level`, as zlib writes it.
void zlibHeader(int level, uint8_t* out) {
    const int flevel = level < 0 || level == 6 ? 2 : level < 2 ? 0 : level < 6 ? 1 : 3;
    const unsigned head = 0x7800u | static_cast<unsigned>(flevel) << 6;
    out[0] = 0x78;
    out[1] = static_cast<uint8_t>((head + 31 - head % 31) & 0xFF);
}

void deflateBand(Band& band, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
        band.error = "cannot start zlib";
        return;
    }
    int status = Z_OK;
    if (!band.dictionary.empty())
        status = deflateSetDictionary(&z, band.dictionary.data(), static_cast<uInt>(band.dictionary.size()));
    const size_t head = band.first ? 2 : 0;
    band.output.resize(head + deflateBound(&z, static_cast<uLong>(band.input.size())) + 64);
    if (band.first) zlibHeader(level, band.output.data());
    z.next_in = band.input.data();
    z.avail_in = static_cast<uInt>(band.input.size());
    size_t used = head;
    const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (status == Z_OK) {
        if (used == band.output.size()) band.output.resize(band.output.size() * 2);
        z.next_out = band.output.data() + used;
        z.avail_out = static_cast<uInt>(band.output.size() - used);
        status = deflate(&z, flush);
        used = band.output.size() - z.avail_out;
        // A band is done when all its input is in and flushed with room to
        // spare, the last one when the stream's end is written.
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && z.avail_out == 0) status = Z_OK;
        if (status == Z_OK && z.avail_out > 0 && !band.last && z.avail_in == 0) break;
    }
    deflateEnd(&z);
    if (status != Z_OK && status != Z_STREAM_END) {
        band.error = "zlib failed (" + std::to_string(status) + ")";
        return;
    }
    band.output.resize(used);
    band.adler = adler32_z(1, band.input.data(), band.input.size());
}

}  // namespace

struct PngBandCompressor::State {
    PngBandSettings settings;
    std::function<void(const uint8_t*, size_t)> sink;
    int32_t rows = 0;  // given so far
    int64_t bandRows = 1;
    std::vector<uint8_t> previous;  // the last row given, unfiltered
    std::vector<uint8_t> trial;
    std::vector<uint8_t> window;  // the last filtered bytes, up to 32 KiB
    std::unique_ptr<Band> current;
    uLong adler = 1;
    size_t inFlight = 2;
    int64_t bands = 0;  // dispatched so far
    // Declared before the workers, so destroyed after them.
    std::deque<std::pair<std::unique_ptr<Band>, std::future<void>>> pending;
    std::unique_ptr<Workers> workers;

    void dispatch() {
        std::unique_ptr<Band> band = std::move(current);
        band->first = bands++ == 0;
        band->last = rows == settings.height;
        band->dictionary = window;
        const std::vector<uint8_t>& in = band->input;
        if (in.size() >= kWindow) {
            window.assign(in.end() - static_cast<std::ptrdiff_t>(kWindow), in.end());
        } else {
            window.insert(window.end(), in.begin(), in.end());
            if (window.size() > kWindow)
                window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(kWindow));
        }
        Band* b = band.get();
        const int level = settings.level, strategy = settings.strategy;
        std::future<void> done = workers->run([b, level, strategy] { deflateBand(*b, level, strategy); });
        pending.emplace_back(std::move(band), std::move(done));
        while (pending.size() > inFlight) writeFront();
    }

    void writeFront() {
        pending.front().second.get();
        std::unique_ptr<Band> band = std::move(pending.front().first);
        pending.pop_front();
        if (!band->error.empty()) throw std::runtime_error(band->error);
        adler = adler32_combine(adler, band->adler, static_cast<z_off_t>(band->input.size()));
        if (band->last)
            for (int shift = 24; shift >= 0; shift -= 8) band->output.push_back(static_cast<uint8_t>(adler >> shift));
        if (!band->output.empty()) sink(band->output.data(), band->output.size());
    }
};

PngBandCompressor::PngBandCompressor(const PngBandSettings& settings, std::function<void(const uint8_t*, size_t)> sink)
    : state_(new State) {
    State& s = *state_;
    s.settings = settings;
    s.sink = std::move(sink);
    const int threads = workerCount(settings.threads);
    s.bandRows = std::max<int64_t>(1, settings.bandBytes / (settings.rowBytes + 1));
    s.previous.assign(static_cast<size_t>(settings.rowBytes), 0);
    s.inFlight = 2 * static_cast<size_t>(threads);
    s.workers = std::make_unique<Workers>(threads);
}

PngBandCompressor::~PngBandCompressor() = default;

void PngBandCompressor::addRows(const uint8_t* rows, int32_t count) {
    State& s = *state_;
    const size_t n = static_cast<size_t>(s.settings.rowBytes);
    const size_t bpp = static_cast<size_t>(s.settings.bytesPerPixel);
    for (int32_t y = 0; y < count; ++y) {
        if (s.rows >= s.settings.height) throw std::runtime_error("more rows than the image has");
        if (!s.current) {
            s.current = std::make_unique<Band>();
            s.current->input.reserve(static_cast<size_t>(s.bandRows) * (n + 1));
        }
        std::vector<uint8_t>& in = s.current->input;
        const uint8_t* row = rows + static_cast<size_t>(y) * n;
        in.resize(in.size() + n + 1);
        filterRow(row, s.previous.data(), n, bpp, s.settings.filters, in.data() + in.size() - n - 1, s.trial);
        std::memcpy(s.previous.data(), row, n);
        ++s.rows;
        if (static_cast<int64_t>(in.size() / (n + 1)) == s.bandRows || s.rows == s.settings.height) s.dispatch();
    }
}

void PngBandCompressor::finish() {
    State& s = *state_;
    if (s.rows != s.settings.height)
        throw std::runtime_error("the image ended after " + std::to_string(s.rows) + " of " +
                                 std::to_string(s.settings.height) + " rows");
    while (!s.pending.empty()) s.writeFront();
}

}  // namespace imageio

#endif
